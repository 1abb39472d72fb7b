// The compositing operators of transfer_rect on straight pixels in [0, 1],
// written once for a lane type V (see BlendFunctions.h): float in the
// general kernels, a vector of floats in the vector kernels, with the same
// operations in the same order.
//
// With as the source alpha times the opacity and ab the destination alpha:
//   source-over with blending (IN_FRONT and the blend modes):
//     Cm = (1 - ab) Cs + ab B(Cb, Cs)
//     ao = as + ab (1 - as)
//     Co = (as Cm + ab (1 - as) Cb) / ao
//   destination-over (BEHIND):
//     ao = ab + as (1 - ab)
//     Co = (ab Cb + as (1 - ab) Cs) / ao
// and transparent black where ao is 0.
//
// The operators return each channel as a count plus one half: the value
// times full scale, plus 0.5. The kernels truncate it to an integer and
// clamp that to [0, full], which rounds to nearest (halves up) and clamps as
// clamping the value first would, and keeps the clamps off the float units.
// The values are always finite and far inside the range of a 32-bit
// integer: no operator divides by a value that can be 0 (Combine's divisor
// is at least 1e-30, and where it is that small both weights are 0), and
// every blend function maps [0, 1] into [0, 1] up to rounding.
//
// Like BlendFunctions.h, everything is in an unnamed namespace, and a file
// compiled for a wider instruction set includes this header after all
// others.
#ifndef VORLANT_REFHOST_PIXELS_TRANSFER_FORMULAS_H
#define VORLANT_REFHOST_PIXELS_TRANSFER_FORMULAS_H

#include <array>

#include "refhost/pixels/BlendFunctions.h"
#include "refhost/pixels/TransferKernels.h"

namespace refhost::pixels {
namespace {

template <typename V>
struct StraightOf {
    V alpha;
    RgbOf<V> color;
};

// A channel count (already clamped to full scale) as a fraction of full
// scale: times the reciprocal of full scale, which is exact for 16-bit
// worlds (2^-15) and within about one unit in the last place of the
// quotient for 8-bit ones (a division per channel made the vector kernels
// about twice as slow).
template <typename V>
VORLANT_KERNEL_INLINE V Unit(V count, float full) {
    return count * V(1.0f / full);
}

// wa x a + wb x b, channel by channel.
template <typename V>
VORLANT_KERNEL_INLINE RgbOf<V> Weigh(V wa, const RgbOf<V>& a, V wb, const RgbOf<V>& b) {
    return RgbOf<V>{MulAdd(wa, a.r, wb * b.r), MulAdd(wa, a.g, wb * b.g), MulAdd(wa, a.b, wb * b.b)};
}

// Putting a layer of coverage wt and colour top over one of coverage wu and
// colour under: alpha wt + wu, colour (wt x top + wu x under) / (wt + wu),
// transparent black where wt + wu is 0 (then both weights are 0, so the
// colour sums are 0 whatever the divisor). Both as counts plus one half,
// for the caller to truncate and clamp to [0, full] (see the note at the
// top). One division gives full / alpha; the weights are scaled by it.
// CombineWeights is the part that depends on the coverages alone, and
// CombineColors the rest, so a caller whose coverages are the same for
// every pixel can compute the first once.
template <typename V>
struct WeightsOf {
    V alpha;  // the alpha as a count plus one half
    V kt;     // the weights times full / alpha
    V ku;
};

template <typename V>
VORLANT_KERNEL_INLINE WeightsOf<V> CombineWeights(V wt, V wu, float full) {
    const V alpha = wt + wu;
    const V scale = V(full) / Max(alpha, V(1e-30f));
    const V kt = wt * scale;
    const V ku = wu * scale;
    return WeightsOf<V>{MulAdd(alpha, V(full), V(0.5f)), kt, ku};
}

template <typename V>
VORLANT_KERNEL_INLINE RgbOf<V> CombineColors(const WeightsOf<V>& w, const RgbOf<V>& top,
                                             const RgbOf<V>& under) {
    const V half(0.5f);
    return RgbOf<V>{MulAdd(w.kt, top.r, MulAdd(w.ku, under.r, half)),
                    MulAdd(w.kt, top.g, MulAdd(w.ku, under.g, half)),
                    MulAdd(w.kt, top.b, MulAdd(w.ku, under.b, half))};
}

template <typename V>
VORLANT_KERNEL_INLINE StraightOf<V> Combine(V wt, const RgbOf<V>& top, V wu, const RgbOf<V>& under,
                                            float full) {
    const WeightsOf<V> w = CombineWeights(wt, wu, full);
    return StraightOf<V>{w.alpha, CombineColors(w, top, under)};
}

// The source s (alpha not yet scaled) over the backdrop b, blended; the
// result as counts of a depth of the given full scale, before truncation.
template <typename Blend, typename V>
VORLANT_KERNEL_INLINE StraightOf<V> SourceOver(const StraightOf<V>& s, const StraightOf<V>& b,
                                               V opacity, float full) {
    const V as = s.alpha * opacity;
    const V ab = b.alpha;
    const RgbOf<V> mixed = Weigh(V(1.0f) - ab, s.color, ab, Blend::Apply(b.color, s.color));
    return Combine(as, mixed, ab * (V(1.0f) - as), b.color, full);
}

// The backdrop b over the source s (alpha not yet scaled), as counts.
template <typename V>
VORLANT_KERNEL_INLINE StraightOf<V> DestinationOver(const StraightOf<V>& s, const StraightOf<V>& b,
                                                    V opacity, float full) {
    const V as = s.alpha * opacity;
    const V ab = b.alpha;
    return Combine(ab, b.color, as * (V(1.0f) - ab), s.color, full);
}

// The two operators as policies of the row kernels.
template <typename Blend>
struct SourceOverOp {
    template <typename V>
    VORLANT_KERNEL_INLINE static StraightOf<V> Apply(const StraightOf<V>& s, const StraightOf<V>& b,
                                                     V opacity, float full) {
        return SourceOver<Blend>(s, b, opacity, full);
    }
};

struct DestinationOverOp {
    template <typename V>
    VORLANT_KERNEL_INLINE static StraightOf<V> Apply(const StraightOf<V>& s, const StraightOf<V>& b,
                                                     V opacity, float full) {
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
