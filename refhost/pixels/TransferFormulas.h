// The compositing operators of transfer_rect on straight pixels, written
// once for a lane type V (see BlendFunctions.h): float in the general
// kernels, a vector of floats in the vector kernels, with the same
// operations in the same order.
//
// With as the source alpha times the opacity and ab the destination alpha,
// the real-number operators are
//   source-over with blending (IN_FRONT and the blend modes):
//     Cm = (1 - ab) Cs + ab B(Cb, Cs)
//     ao = as + ab (1 - as)
//     Co = (as Cm + ab (1 - as) Cb) / ao  =  Cb + (as / ao) (Cm - Cb)
//   destination-over (BEHIND):
//     ao = ab + as (1 - ab)
//     Co = (ab Cb + as (1 - ab) Cs) / ao  =  Cb + (as (1 - ab) / ao) (Cs - Cb)
// and transparent black where ao is 0. In both, ao x full is
// ab x full + as (1 - ab) x full.
//
// Each result is the destination's count plus the change toward the
// composited value, truncated toward zero (the change is truncated, not the
// value):
//   alpha = ab_count + trunc(((as_count x o_count) x (full - ab_count)) / full^2)
//   colour = Cb_count + trunc(k (X - Cb_count))
// with o_count the opacity in the depth's scale, X the count of Cm
// (source-over; for in front exactly Cs) or of Cs (destination-over) and k
// the weight above. For 8-bit worlds the alpha's numerator is an integer
// below 2^24, exact in float, and the one division is correctly rounded, so
// the alpha is exactly the truncated change; for 16-bit ones full^2 is
// 2^30, and the numerator takes two roundings. So every result lies between the destination and the exact
// value and within one level of it, and a trail that is mixed into a still
// destination again and again reaches it exactly instead of stopping a few
// levels short, as round-to-nearest does where k < 1. Where the destination
// is transparent, k is exactly 1 (as / as) and X is exact, so a source
// copied onto transparent pixels keeps its counts; where as and ab are 1,
// in front gives the source's counts.
//
// Pixels come in as fractions of full scale (for the weights and the blend
// functions) and as counts (integers, exact in float, for the mixes). The
// operators return the changes (ChangeOf); the kernels truncate them, add
// the destination's counts and clamp the sums to [0, full]. No operator
// divides by a value that can be 0 (ao is raised to at least 1e-30, and
// where it is that small the weight's numerator is 0).
//
// Like BlendFunctions.h, everything is in an unnamed namespace, and a file
// compiled for a wider instruction set includes this header after all
// others.
#ifndef VORLANT_REFHOST_PIXELS_TRANSFER_FORMULAS_H
#define VORLANT_REFHOST_PIXELS_TRANSFER_FORMULAS_H

#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>

#include "refhost/pixels/BlendFunctions.h"
#include "refhost/pixels/TransferKernels.h"

namespace refhost::pixels {
namespace {

// A pixel as loaded: alpha and colour as fractions and as counts.
template <typename V>
struct LayerOf {
    V alpha;
    V alpha_count;
    ChannelsOf<V> color;
};

// The opacity as a fraction of full opacity and as a count (clamped to the
// full scale).
template <typename V>
struct OpacityOf {
    V unit;
    V count;
};

// A result as its change from the destination, channel by channel: each
// result count is the destination's count plus the change truncated toward
// zero, except that the colour is transparent black (0) where covered is
// false (the result alpha ao is 0). The kernels do the truncation and the
// sum in integers (exact: both are whole numbers far inside 32 bits).
template <typename V>
struct ChangeOf {
    V alpha;
    RgbOf<V> color;
    decltype(V() > V()) covered;
};

// A channel count (already clamped to full scale) as a fraction of full
// scale: times the reciprocal of full scale, which is exact for 16-bit
// worlds (2^-15) and within about one unit in the last place of the
// quotient for 8-bit ones.
template <typename V>
VORLANT_KERNEL_INLINE V Unit(V count, float full) {
    return count * V(1.0f / full);
}

// The change that moves the destination's count toward x by the weight k
// (before its truncation).
template <typename V>
VORLANT_KERNEL_INLINE V Toward(V dest, V k, V x) {
    return k * (x - dest);
}

template <typename V>
VORLANT_KERNEL_INLINE RgbOf<V> Toward(const RgbOf<V>& dest, V k, const RgbOf<V>& x) {
    return RgbOf<V>{Toward(dest.r, k, x.r), Toward(dest.g, k, x.g), Toward(dest.b, k, x.b)};
}

// The change of the alpha in both operators, as a count (before its
// truncation): the source's coverage of what the destination leaves
// uncovered.
//
// Where full^2 is a power of two (16-bit worlds) the quotient is the
// product with its reciprocal, exactly, which costs a multiplication
// instead of a division.
template <typename V>
VORLANT_KERNEL_INLINE V ResultAlpha(const LayerOf<V>& s, const LayerOf<V>& b,
                                    const OpacityOf<V>& opacity, float full) {
    const V uncovered = V(full) - b.alpha_count;
    const V numerator = (s.alpha_count * opacity.count) * uncovered;
    const float square = full * full;
    if (std::bit_cast<std::uint32_t>(square) << 9 == 0) {  // no fraction bits: a power of two
        return numerator * V(1.0f / square);
    }
    return numerator / V(square);
}

// The weight of the source's colour in source-over, as / ao.
template <typename V>
VORLANT_KERNEL_INLINE V SourceWeight(V as, V ao) {
    return as / Max(ao, V(1e-30f));
}

// The source s (alpha not yet scaled) over the backdrop b, blended.
// Cm as counts: (1 - ab) Cs + ab B, and for normal (B = Cs) Cs itself.
template <typename Blend, typename V>
VORLANT_KERNEL_INLINE RgbOf<V> Mixed(const ChannelsOf<V>& cs, const ChannelsOf<V>& cb, V ab,
                                     float full) {
    if constexpr (std::is_same_v<Blend, NormalBlend>) {
        return cs.count;
    } else {
        const RgbOf<V> blended = Blend::Apply(cb, cs, V(full));
        const V keep = V(1.0f) - ab;
        return RgbOf<V>{MulAdd(keep, cs.count.r, ab * blended.r),
                        MulAdd(keep, cs.count.g, ab * blended.g),
                        MulAdd(keep, cs.count.b, ab * blended.b)};
    }
}

template <typename Blend, typename V>
VORLANT_KERNEL_INLINE ChangeOf<V> SourceOver(const LayerOf<V>& s, const LayerOf<V>& b,
                                               const OpacityOf<V>& opacity, float full) {
    const V as = s.alpha * opacity.unit;
    const V ab = b.alpha;
    const V ao = as + ab * (V(1.0f) - as);
    const RgbOf<V> mixed = Mixed<Blend>(s.color, b.color, ab, full);
    return ChangeOf<V>{ResultAlpha(s, b, opacity, full),
                       Toward(b.color.count, SourceWeight(as, ao), mixed), ao > V(0.0f)};
}

// The backdrop b over the source s (alpha not yet scaled).
template <typename V>
VORLANT_KERNEL_INLINE ChangeOf<V> DestinationOver(const LayerOf<V>& s, const LayerOf<V>& b,
                                                    const OpacityOf<V>& opacity, float full) {
    const V as = s.alpha * opacity.unit;
    const V ab = b.alpha;
    const V under = as * (V(1.0f) - ab);
    const V ao = ab + under;
    const V k = under / Max(ao, V(1e-30f));
    return ChangeOf<V>{ResultAlpha(s, b, opacity, full), Toward(b.color.count, k, s.color.count),
                       ao > V(0.0f)};
}

// The two operators as policies of the row kernels.
template <typename Blend>
struct SourceOverOp {
    template <typename V>
    VORLANT_KERNEL_INLINE static ChangeOf<V> Apply(const LayerOf<V>& s, const LayerOf<V>& b,
                                                     const OpacityOf<V>& opacity, float full) {
        return SourceOver<Blend>(s, b, opacity, full);
    }
};

struct DestinationOverOp {
    template <typename V>
    VORLANT_KERNEL_INLINE static ChangeOf<V> Apply(const LayerOf<V>& s, const LayerOf<V>& b,
                                                     const OpacityOf<V>& opacity, float full) {
        return DestinationOver(s, b, opacity, full);
    }
};

// The supported transfer modes and the operator of each, listed once for
// every kernel set: Make::Kernel<Op>(mode) builds one set's entry.
template <typename Make>
constexpr std::array<TransferKernel, 13> TransferKernelTable() {
    return {{
        Make::template Kernel<DestinationOverOp>(PF_Xfer_BEHIND),
        Make::template Kernel<SourceOverOp<NormalBlend>>(PF_Xfer_IN_FRONT),
        Make::template Kernel<SourceOverOp<AddBlend>>(PF_Xfer_ADD),
        Make::template Kernel<SourceOverOp<MultiplyBlend>>(PF_Xfer_MULTIPLY),
        Make::template Kernel<SourceOverOp<ScreenBlend>>(PF_Xfer_SCREEN),
        Make::template Kernel<SourceOverOp<OverlayBlend>>(PF_Xfer_OVERLAY),
        Make::template Kernel<SourceOverOp<SoftLightBlend>>(PF_Xfer_SOFT_LIGHT),
        Make::template Kernel<SourceOverOp<HardLightBlend>>(PF_Xfer_HARD_LIGHT),
        Make::template Kernel<SourceOverOp<DarkenBlend>>(PF_Xfer_DARKEN),
        Make::template Kernel<SourceOverOp<LightenBlend>>(PF_Xfer_LIGHTEN),
        Make::template Kernel<SourceOverOp<DifferenceBlend>>(PF_Xfer_DIFFERENCE),
        Make::template Kernel<SourceOverOp<ColorBlend>>(PF_Xfer_COLOR),
        Make::template Kernel<SourceOverOp<LuminosityBlend>>(PF_Xfer_LUMINOSITY),
    }};
}

}  // namespace
}  // namespace refhost::pixels

#endif
