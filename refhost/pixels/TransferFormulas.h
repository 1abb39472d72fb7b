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
// Like BlendFunctions.h, everything is in an unnamed namespace, and a file
// compiled for a wider instruction set includes this header after all
// others.
#ifndef VORLANT_REFHOST_PIXELS_TRANSFER_FORMULAS_H
#define VORLANT_REFHOST_PIXELS_TRANSFER_FORMULAS_H

#include "refhost/pixels/BlendFunctions.h"

namespace refhost::pixels {
namespace {

template <typename V>
struct StraightOf {
    V alpha;
    RgbOf<V> color;
};

// A channel count (already clamped to full scale) as a fraction of full
// scale: times the reciprocal of full scale, which is exact for 16-bit
// worlds (2^-15) and within half a unit in the last place of the quotient
// for 8-bit ones (a division would cost the vector kernels more than all
// the rest of the arithmetic).
template <typename V>
VORLANT_KERNEL_INLINE V Unit(V count, float full) {
    return count * V(1.0f / full);
}

// A fraction of full scale as a channel count, before truncation: clamped to
// [0, 1], scaled, plus one half, so that truncation rounds to nearest (halves
// up). A NaN, which no operator should produce, becomes 0.5, that is 0.
template <typename V>
VORLANT_KERNEL_INLINE V Count(V unit, float full) {
    const V clamped = Select(unit > V(0.0f), Min(unit, V(1.0f)), V(0.0f));
    return clamped * V(full) + V(0.5f);
}

// wa x a + wb x b, channel by channel.
template <typename V>
VORLANT_KERNEL_INLINE RgbOf<V> Weigh(V wa, const RgbOf<V>& a, V wb, const RgbOf<V>& b) {
    return RgbOf<V>{wa * a.r + wb * b.r, wa * a.g + wb * b.g, wa * a.b + wb * b.b};
}

// (wt x top + wu x under) / (wt + wu) with its alpha wt + wu: the straight
// result of putting a layer of coverage wt over one of coverage wu. The sum
// is multiplied by one reciprocal of the alpha rather than divided three
// times.
template <typename V>
VORLANT_KERNEL_INLINE StraightOf<V> Combine(V wt, const RgbOf<V>& top, V wu, const RgbOf<V>& under) {
    const V alpha = wt + wu;
    const auto covered = alpha > V(0.0f);
    const RgbOf<V> sum = Weigh(wt, top, wu, under);
    const V inverse = V(1.0f) / alpha;
    const V zero(0.0f);
    return StraightOf<V>{Select(covered, alpha, zero),
                         RgbOf<V>{Select(covered, sum.r * inverse, zero),
                                  Select(covered, sum.g * inverse, zero),
                                  Select(covered, sum.b * inverse, zero)}};
}

// The source s (alpha not yet scaled) over the backdrop b, blended.
template <typename Blend, typename V>
VORLANT_KERNEL_INLINE StraightOf<V> SourceOver(const StraightOf<V>& s, const StraightOf<V>& b, V opacity) {
    const V as = s.alpha * opacity;
    const V ab = b.alpha;
    const RgbOf<V> mixed =
        Weigh(V(1.0f) - ab, s.color, ab, Blend::Apply(b.color, s.color));
    return Combine(as, mixed, ab * (V(1.0f) - as), b.color);
}

// The backdrop b over the source s (alpha not yet scaled).
template <typename V>
VORLANT_KERNEL_INLINE StraightOf<V> DestinationOver(const StraightOf<V>& s, const StraightOf<V>& b, V opacity) {
    const V as = s.alpha * opacity;
    const V ab = b.alpha;
    return Combine(ab, b.color, as * (V(1.0f) - ab), s.color);
}

// The two operators as policies of the row kernels.
template <typename Blend>
struct SourceOverOp {
    template <typename V>
    VORLANT_KERNEL_INLINE static StraightOf<V> Apply(const StraightOf<V>& s, const StraightOf<V>& b, V opacity) {
        return SourceOver<Blend>(s, b, opacity);
    }
};

struct DestinationOverOp {
    template <typename V>
    VORLANT_KERNEL_INLINE static StraightOf<V> Apply(const StraightOf<V>& s, const StraightOf<V>& b, V opacity) {
        return DestinationOver(s, b, opacity);
    }
};

}  // namespace
}  // namespace refhost::pixels

#endif
