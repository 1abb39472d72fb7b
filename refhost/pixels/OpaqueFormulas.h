// The operators of TransferFormulas.h where a layer is wholly opaque (its
// alpha exactly 1), for the vector kernels to use on blocks of pixels where
// that holds: the same steps with the exact identities of such an alpha
// applied, so they give the bytes the full operators give. The general
// kernels never use them; the tests compare the two.
//
// Source-over with blending, with the backdrop alpha ab = 1:
//   mixed = Weigh(1 - ab, Cs, ab, B) = fma(0, Cs, 1 x B) is B: 1 - 1 = 0
//     and 1 x B = B exactly, and 0 x Cs + B = B for a finite Cs, except
//     that B = -0 gives +0. mixed enters the result only as kt x mixed + c
//     with c = fma(ku, Cb, 0.5) >= 0.5, where either zero gives c.
//   wu = ab (1 - as) = 1 - as exactly.
// so it is Combine(as, B(Cb, Cs), 1 - as, Cb). With the source alpha 1 as
// well, as = 1 x opacity = opacity exactly, and the weights depend on the
// opacity alone: CombineWeights(opacity, 1 - opacity), once per row. At
// full opacity those are (1, 0), and in front (B = Cs) the result is the
// source pixel (see the round trip below).
//
// Destination-over with ab = 1 is Combine(1, Cb, as (1 - 1), Cs), and
// as x 0 = +0 for a finite as >= 0: the weights (1, 0) whatever the source,
// so the result is the destination pixel.
//
// The weights (1, 0) give alpha 1 + 0 = 1, full / 1 = full, kt = full,
// ku = 0 and the counts fma(1, full, 0.5) = full + 0.5 for the alpha and
// fma(full, C, fma(0, C', 0.5)) = fma(full, C, 0.5) for each colour, C
// being the fraction of a count c (clamped to full scale). That truncates
// to c: exactly, for 16-bit worlds (C = c x 2^-15 and full = 2^15), and for
// 8-bit ones by the check below on every count. So such a block keeps the
// pixel it takes its colour from, its channels clamped to full scale.
//
// Like TransferFormulas.h, everything is in an unnamed namespace; include it
// after that header.
#ifndef VORLANT_REFHOST_PIXELS_OPAQUE_FORMULAS_H
#define VORLANT_REFHOST_PIXELS_OPAQUE_FORMULAS_H

#include <type_traits>

#include "refhost/pixels/TransferFormulas.h"

namespace refhost::pixels {
namespace {

// True when the 8-bit round trip above holds for every count: the fraction
// c x (1/255) rounded to single precision, then 255 x it + 0.5 rounded once
// (the product and the sum are exact in double precision, so rounding the
// double to float is the fused multiply-add), truncates to c.
constexpr bool EightBitCountsRoundTrip() {
    for (int c = 0; c <= 255; ++c) {
        const float fraction = static_cast<float>(c) * (1.0f / 255.0f);
        const auto count = static_cast<float>(255.0 * static_cast<double>(fraction) + 0.5);
        if (static_cast<int>(count) != c) {
            return false;
        }
    }
    return true;
}
static_assert(EightBitCountsRoundTrip());
static_assert(255.0f * (1.0f / 255.0f) == 1.0f, "an opaque 8-bit alpha is the fraction 1");

// Each operator's forms, by the policy of TransferFormulas.h:
//   kKeepsOpaqueBackdrop: over an opaque backdrop the result is the backdrop
//     whatever the source;
//   CopiesSource(opacity): where both layers are opaque the result is the
//     source;
//   RowWeights(opacity, full): the weights where both layers are opaque;
//   OnOpaqueBackdrop(s, cb, opacity, full): the result over an opaque
//     backdrop of colour cb, for a source of any alpha;
//   OnOpaqueLayers(w, cs, cb): the result where both are opaque, w being
//     RowWeights.
template <typename Op>
struct OpaqueForms;

template <typename Blend>
struct OpaqueForms<SourceOverOp<Blend>> {
    static constexpr bool kKeepsOpaqueBackdrop = false;

    static bool CopiesSource(float opacity) {
        return std::is_same_v<Blend, NormalBlend> && opacity == 1.0f;
    }

    template <typename V>
    VORLANT_KERNEL_INLINE static WeightsOf<V> RowWeights(V opacity, float full) {
        return CombineWeights(opacity, V(1.0f) - opacity, full);
    }

    template <typename V>
    VORLANT_KERNEL_INLINE static StraightOf<V> OnOpaqueBackdrop(const StraightOf<V>& s,
                                                                const RgbOf<V>& cb, V opacity,
                                                                float full) {
        const V as = s.alpha * opacity;
        return Combine(as, Blend::Apply(cb, s.color), V(1.0f) - as, cb, full);
    }

    template <typename V>
    VORLANT_KERNEL_INLINE static StraightOf<V> OnOpaqueLayers(const WeightsOf<V>& w,
                                                              const RgbOf<V>& cs,
                                                              const RgbOf<V>& cb) {
        return StraightOf<V>{w.alpha, CombineColors(w, Blend::Apply(cb, cs), cb)};
    }
};

template <>
struct OpaqueForms<DestinationOverOp> {
    static constexpr bool kKeepsOpaqueBackdrop = true;
};

}  // namespace
}  // namespace refhost::pixels

#endif
