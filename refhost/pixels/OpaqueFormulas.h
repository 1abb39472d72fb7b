// The operators of TransferFormulas.h where a layer is wholly opaque (its
// alpha exactly 1, its alpha count full), for the vector kernels to use on
// blocks of pixels where that holds: the same steps with the exact
// identities of such an alpha applied, so they give the bytes the full
// operators give. The general kernels never use them; the tests compare the
// two.
//
// With the destination alpha ab = 1 (both operators):
//   the alpha's change is (x 0) / full^2 = 0, for the finite x >= 0 it is,
//     so the alpha stays full; and ao > 0, so the colour is covered.
// Source-over with blending:
//   mixed = fma(1 - 1, Cs, 1 x B) = fma(0, Cs, B) is B (B = -0 gives +0,
//     and x - (+0) equals x - (-0)), and for normal Cs = B;
//   ao = as + 1 x (1 - as) = as + (1 - as), the same float,
// so the colour's change is Toward(Cb, as / Max(as + (1 - as), 1e-30), B). With the
// source alpha 1 as well, as = 1 x opacity = opacity exactly, and the weight
// depends on the opacity alone: once per row. At full opacity the weight is
// 1 / 1 = 1, and in front (B = Cs) the colour is Cb + trunc(Cs - Cb) = Cs:
// the source pixel, clamped to full scale.
// Destination-over: the weight is as (1 - 1) / ao = 0, and
// Cb + trunc(0 x (Cs - Cb)) = Cb: the destination pixel, clamped.
//
// Like TransferFormulas.h, everything is in an unnamed namespace; include it
// after that header.
#ifndef VORLANT_REFHOST_PIXELS_OPAQUE_FORMULAS_H
#define VORLANT_REFHOST_PIXELS_OPAQUE_FORMULAS_H

#include <type_traits>

#include "refhost/pixels/TransferFormulas.h"

namespace refhost::pixels {
namespace {

static_assert(255.0f * (1.0f / 255.0f) == 1.0f, "an opaque 8-bit alpha is the fraction 1");

// Each operator's forms, by the policy of TransferFormulas.h:
//   kKeepsOpaqueBackdrop: over an opaque backdrop the result is the backdrop
//     whatever the source;
//   CopiesSource(opacity): where both layers are opaque the result is the
//     source;
//   RowWeight(opacity): the colour's weight where both layers are opaque;
//   OnOpaqueBackdrop(s, cb, opacity, full): the change over an opaque
//     backdrop of colour cb, for a source of any alpha;
//   OnOpaqueLayers(k, cs, cb, full): the change where both are opaque, k
//     being RowWeight.
template <typename Op>
struct OpaqueForms;

template <typename Blend>
struct OpaqueForms<SourceOverOp<Blend>> {
    static constexpr bool kKeepsOpaqueBackdrop = false;

    static bool CopiesSource(float opacity) {
        return std::is_same_v<Blend, NormalBlend> && opacity == 1.0f;
    }

    template <typename V>
    VORLANT_KERNEL_INLINE static V RowWeight(V opacity) {
        return SourceWeight(opacity, opacity + (V(1.0f) - opacity));
    }

    template <typename V>
    VORLANT_KERNEL_INLINE static ChangeOf<V> OnOpaqueBackdrop(const LayerOf<V>& s,
                                                              const ChannelsOf<V>& cb,
                                                              const OpacityOf<V>& opacity,
                                                              float full) {
        const V as = s.alpha * opacity.unit;
        const V k = SourceWeight(as, as + (V(1.0f) - as));
        return ChangeOf<V>{V(0.0f), Toward(cb.count, k, Blend::Apply(cb, s.color, V(full))),
                           V(1.0f) > V(0.0f)};
    }

    template <typename V>
    VORLANT_KERNEL_INLINE static ChangeOf<V> OnOpaqueLayers(V k, const ChannelsOf<V>& cs,
                                                            const ChannelsOf<V>& cb, float full) {
        return ChangeOf<V>{V(0.0f), Toward(cb.count, k, Blend::Apply(cb, cs, V(full))),
                           V(1.0f) > V(0.0f)};
    }
};

template <>
struct OpaqueForms<DestinationOverOp> {
    static constexpr bool kKeepsOpaqueBackdrop = true;
};

}  // namespace
}  // namespace refhost::pixels

#endif
