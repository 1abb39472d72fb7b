// The W3C Compositing and Blending Level 1 blend functions B(Cb, Cs) on
// straight colours: Cb is the backdrop (destination), Cs the source. Each is
// a policy type with one function,
//     template <typename V>
//     static RgbOf<V> Apply(const ChannelsOf<V>& cb, const ChannelsOf<V>& cs, V full),
// which the transfer kernels are instantiated with. Both colours come as
// fractions of full scale and as channel counts (the integers, exact in
// float); B comes back as a count, B x full. Where B is a count itself
// (normal, add, darken, lighten, difference) it is computed from the counts,
// exactly; multiply and screen take one count and one fraction, one
// rounding each; the others compute B on fractions and scale it.
//
// Everything here is written once for a lane type V: float for the scalar
// general kernels, a vector of floats for the vector kernels. A lane type
// provides + - * / and comparisons, Select(mask, a, b), Or(mask, mask), Min, Max, Clamp,
// Sqrt, Abs, Trunc, MulAdd and NegMulAdd (fused: one rounding) with exactly the
// semantics of the float forms below, so both instantiations perform the same
// operations in the same order and give the same bits. Branches are written as selects: both sides are computed and
// one is kept, which for float costs a little and changes no result.
//
// The definitions sit in an unnamed namespace: each kernel file gets its
// own copy, compiled for its own instruction set, and the linker can never
// merge a vector-ISA copy into the general kernels. A kernel file compiled
// for a wider instruction set includes this header after all others.
#ifndef VORLANT_REFHOST_PIXELS_BLEND_FUNCTIONS_H
#define VORLANT_REFHOST_PIXELS_BLEND_FUNCTIONS_H

#include <cmath>

#include "refhost/pixels/FusedMulAdd.h"

// The kernels' arithmetic is written as small functions; they must all be
// inlined into the row loops for the vector kernels to keep their values in
// registers.
#define VORLANT_KERNEL_INLINE [[gnu::always_inline]] inline
// The same for a lambda (placed after its parameter list).
#define VORLANT_KERNEL_LAMBDA __attribute__((always_inline))

namespace refhost::pixels {
namespace {

// Lane operations of float, the semantics every lane type follows.

VORLANT_KERNEL_INLINE float Select(bool mask, float a, float b) { return mask ? a : b; }
VORLANT_KERNEL_INLINE bool Or(bool a, bool b) { return a || b; }
// std::min and std::max: the second argument only when it is strictly
// smaller (larger).
VORLANT_KERNEL_INLINE float Min(float a, float b) { return b < a ? b : a; }
VORLANT_KERNEL_INLINE float Max(float a, float b) { return a < b ? b : a; }
// std::clamp for lo < hi (NaN included: it stays NaN).
VORLANT_KERNEL_INLINE float Clamp(float v, float lo, float hi) { return Min(Max(v, lo), hi); }
VORLANT_KERNEL_INLINE float Sqrt(float v) { return std::sqrt(v); }
VORLANT_KERNEL_INLINE float Abs(float v) { return std::fabs(v); }
// Rounding toward zero to an integer value (exact, like std::trunc).
VORLANT_KERNEL_INLINE float Trunc(float v) { return std::trunc(v); }
// a x b + c and c - a x b, each rounded once.
VORLANT_KERNEL_INLINE float MulAdd(float a, float b, float c) { return FusedMulAdd(a, b, c); }
VORLANT_KERNEL_INLINE float NegMulAdd(float a, float b, float c) { return FusedMulAdd(-a, b, c); }

template <typename V>
struct RgbOf {
    V r;
    V g;
    V b;
};

// A colour as fractions of full scale and as channel counts.
template <typename V>
struct ChannelsOf {
    RgbOf<V> unit;
    RgbOf<V> count;
};

template <typename V>
VORLANT_KERNEL_INLINE RgbOf<V> Scaled(const RgbOf<V>& c, V full) {
    return RgbOf<V>{c.r * full, c.g * full, c.b * full};
}

// Separable functions on fractions: one channel of backdrop and source to
// one channel (the ones the count forms below build on).

template <typename V>
VORLANT_KERNEL_INLINE V BlendMultiply(V cb, V cs) {
    return cb * cs;
}

template <typename V>
VORLANT_KERNEL_INLINE V BlendScreen(V cb, V cs) {
    return NegMulAdd(cb, cs, cb + cs);
}

template <typename V>
VORLANT_KERNEL_INLINE V BlendHardLight(V cb, V cs) {
    return Select(cs <= V(0.5f), BlendMultiply(cb, V(2.0f) * cs),
                  BlendScreen(cb, V(2.0f) * cs - V(1.0f)));
}

// Overlay is hard light with the roles of backdrop and source exchanged.
template <typename V>
VORLANT_KERNEL_INLINE V BlendOverlay(V cb, V cs) {
    return BlendHardLight(cs, cb);
}

template <typename V>
VORLANT_KERNEL_INLINE V BlendSoftLight(V cb, V cs) {
    const V darker = NegMulAdd((V(1.0f) - V(2.0f) * cs) * cb, V(1.0f) - cb, cb);
    const V d = Select(cb <= V(0.25f), MulAdd(MulAdd(V(16.0f), cb, V(-12.0f)), cb, V(4.0f)) * cb,
                       Sqrt(cb));
    const V lighter = MulAdd(MulAdd(V(2.0f), cs, V(-1.0f)), d - cb, cb);
    return Select(cs <= V(0.5f), darker, lighter);
}

// One policy per separable function, from an expression of one channel in
// cb, cs (fractions), cbc, csc (counts) and full, giving a count.
#define VORLANT_SEPARABLE_BLEND(Name, expression)                                              \
    struct Name {                                                                              \
        template <typename V>                                                                  \
        VORLANT_KERNEL_INLINE static V Channel([[maybe_unused]] V cb, [[maybe_unused]] V cs,   \
                                               [[maybe_unused]] V cbc, [[maybe_unused]] V csc, \
                                               [[maybe_unused]] V full) {                      \
            return expression;                                                                 \
        }                                                                                      \
        template <typename V>                                                                  \
        VORLANT_KERNEL_INLINE static RgbOf<V> Apply(const ChannelsOf<V>& b,                    \
                                                    const ChannelsOf<V>& s, V full) {          \
            return RgbOf<V>{Channel(b.unit.r, s.unit.r, b.count.r, s.count.r, full),           \
                            Channel(b.unit.g, s.unit.g, b.count.g, s.count.g, full),           \
                            Channel(b.unit.b, s.unit.b, b.count.b, s.count.b, full)};          \
        }                                                                                      \
    }
VORLANT_SEPARABLE_BLEND(MultiplyBlend, cbc * cs);
VORLANT_SEPARABLE_BLEND(ScreenBlend, NegMulAdd(cbc, cs, cbc + csc));
VORLANT_SEPARABLE_BLEND(AddBlend, Min(full, cbc + csc));
VORLANT_SEPARABLE_BLEND(HardLightBlend, BlendHardLight(cb, cs) * full);
VORLANT_SEPARABLE_BLEND(OverlayBlend, BlendOverlay(cb, cs) * full);
VORLANT_SEPARABLE_BLEND(SoftLightBlend, BlendSoftLight(cb, cs) * full);
VORLANT_SEPARABLE_BLEND(DarkenBlend, Min(cbc, csc));
VORLANT_SEPARABLE_BLEND(LightenBlend, Max(cbc, csc));
VORLANT_SEPARABLE_BLEND(DifferenceBlend, Abs(cbc - csc));
#undef VORLANT_SEPARABLE_BLEND

// Normal: the source replaces the backdrop. With it, source-over with
// blending is plain source-over.
struct NormalBlend {
    template <typename V>
    VORLANT_KERNEL_INLINE static RgbOf<V> Apply(const ChannelsOf<V>&, const ChannelsOf<V>& cs, V) {
        return cs.count;
    }
};

// Luminance helpers of the non-separable functions.

template <typename V>
VORLANT_KERNEL_INLINE V Lum(const RgbOf<V>& c) {
    return MulAdd(V(0.11f), c.b, MulAdd(V(0.3f), c.r, V(0.59f) * c.g));
}

// Brings c, whose luminance is lum, back into the unit cube along the line to
// the grey of the same luminance: with n and x its smallest and largest
// channel, c = l + (c - l) k, k the product of l / (l - n) where n < 0 and
// (1 - l) / (x - l) where x > 1 (the two steps of the W3C function in one,
// both measured on c as given); a colour inside the cube is returned as it
// is. The luminance is clamped to [0, 1] first: mathematically it already
// is, but rounding can leave it a hair outside, and then a denominator
// could be zero. (Where a step does not apply its quotient may be infinite
// or NaN; the select drops it.)
template <typename V>
VORLANT_KERNEL_INLINE RgbOf<V> ClipColor(const RgbOf<V>& c, V lum) {
    const V l = Clamp(lum, V(0.0f), V(1.0f));
    const V n = Min(Min(c.r, c.g), c.b);
    const V x = Max(Max(c.r, c.g), c.b);
    const auto below = n < V(0.0f);
    const auto above = x > V(1.0f);
    const V k = Select(below, l / (l - n), V(1.0f)) *
                Select(above, (V(1.0f) - l) / (x - l), V(1.0f));
    const auto outside = Or(below, above);
    return RgbOf<V>{Select(outside, MulAdd(c.r - l, k, l), c.r),
                    Select(outside, MulAdd(c.g - l, k, l), c.g),
                    Select(outside, MulAdd(c.b - l, k, l), c.b)};
}

// c moved to luminance l, then clipped into the unit cube. (The moved
// colour's luminance is l, up to rounding.)
template <typename V>
VORLANT_KERNEL_INLINE RgbOf<V> SetLum(const RgbOf<V>& c, V l) {
    const V d = l - Lum(c);
    return ClipColor(RgbOf<V>{c.r + d, c.g + d, c.b + d}, l);
}

// Color: the source's hue and saturation with the backdrop's luminance.
struct ColorBlend {
    template <typename V>
    VORLANT_KERNEL_INLINE static RgbOf<V> Apply(const ChannelsOf<V>& cb, const ChannelsOf<V>& cs,
                                                V full) {
        return Scaled(SetLum(cs.unit, Lum(cb.unit)), full);
    }
};

// Luminosity: the backdrop's hue and saturation with the source's
// luminance.
struct LuminosityBlend {
    template <typename V>
    VORLANT_KERNEL_INLINE static RgbOf<V> Apply(const ChannelsOf<V>& cb, const ChannelsOf<V>& cs,
                                                V full) {
        return Scaled(SetLum(cb.unit, Lum(cs.unit)), full);
    }
};

}  // namespace
}  // namespace refhost::pixels

#endif
