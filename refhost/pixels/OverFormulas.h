// In front and behind on 8-bit pixels in integer arithmetic: the scalar
// reference of the general kernels, which the vector kernels reproduce
// exactly.
//
// With counts sa, da (alphas), sc, dc (one colour channel), the opacity o
// and F = 255, and the fractions as = sa o / F^2, Da = da / F:
//   P = sa x o                  as x F^2
//   A = P (F - da) + da F^2     the result alpha ao = as + Da (1 - as), times F^3
// and the source's weight in the colour, a fraction from 0 to 1,
//   in front (source-over):      k = as / ao            = P F / A
//   behind (destination-over):   k = as (1 - Da) / ao   = P (F - da) / A
// The colour's exact change is k (sc - dc). The weight is taken in fixed
// point with 22 fraction bits, from the single-precision quotient made a
// little smaller so that it never exceeds the exact weight, and the change
// is truncated toward zero:
//   q      = fl(fl(W) / fl(A))                 W = P F (in front), P (F - da) (behind)
//   K      = 2^22 where W = A (k = 1), trunc(fl(q x (2^22 - 2))) otherwise
//   colour = dc + sign(sc - dc) x ((K |sc - dc|) >> 22)
//   alpha  = da + floor(P (F - da) / F^2)
// with fl() rounding to single precision (IEEE binary32, to nearest; W and
// A are whole numbers below 2^24, exact), and the colour 0 (transparent
// black) where A is 0. q is within 2^-24 relative of k and the product
// within 2^-21 + 2^-23 below 2^22 k, so K is at most the exact 2^22 k
// and less than 3.5 below it: the change is at most the exact one in size
// and within 1 + 3.5 x 255 / 2^22 levels of it (2.1e-4 above one), and
// every result lies between the destination and the exact value. Where the
// destination is transparent, or both layers are opaque at full opacity,
// W = A and the colour is sc; behind over an opaque destination has W = 0
// and leaves it as it is.
//
// Like TransferFormulas.h, everything is in an unnamed namespace; a file
// compiled for a wider instruction set includes it after all others.
#ifndef VORLANT_REFHOST_PIXELS_OVER_FORMULAS_H
#define VORLANT_REFHOST_PIXELS_OVER_FORMULAS_H

#include <cstdint>
#include <type_traits>

#include "refhost/pixels/TransferFormulas.h"

namespace refhost::pixels {
namespace {

constexpr std::int32_t kFull8 = 255;
constexpr std::int32_t kFull8Squared = kFull8 * kFull8;
constexpr int kWeightBits = 22;

// Whether Op is in front or behind, the operators with the integer form.
template <typename Op>
constexpr bool kIntegerOver =
    std::is_same_v<Op, SourceOverOp<NormalBlend>> || std::is_same_v<Op, DestinationOverOp>;

// One pixel's P, A and W (all below 2^24), from the counts (o clamped to F).
struct OverWeights {
    std::int32_t p;
    std::int32_t a;
    std::int32_t w;
};

template <typename Op>
OverWeights OverWeightsOf(std::int32_t sa, std::int32_t da, std::int32_t o) {
    const std::int32_t p = sa * o;
    const std::int32_t covers = p * (kFull8 - da);
    const std::int32_t w = std::is_same_v<Op, DestinationOverOp> ? covers : p * kFull8;
    return OverWeights{p, covers + da * kFull8Squared, w};
}

// The scale of the single-precision weight: 2^22 less 2 units, so that the
// product stays below the exact 2^22 k.
constexpr float kWeightScale = static_cast<float>((1 << kWeightBits) - 2);

// K, for A > 0.
inline std::int32_t FixedWeight(const OverWeights& w) {
    if (w.w == w.a) {
        return std::int32_t{1} << kWeightBits;
    }
    const float q = static_cast<float>(w.w) / static_cast<float>(w.a);
    return static_cast<std::int32_t>(q * kWeightScale);
}

// The colour's change for the weight K: toward sc, truncated.
inline std::int32_t OverChange(std::int32_t k, std::int32_t dc, std::int32_t sc) {
    const std::int32_t d = sc - dc;
    const std::int32_t magnitude = static_cast<std::int32_t>(
        (std::int64_t{k} * (d < 0 ? -d : d)) >> kWeightBits);
    return d < 0 ? -magnitude : magnitude;
}

// The alpha's change, floor(P (F - da) / F^2).
inline std::int32_t OverAlphaChange(std::int32_t p, std::int32_t da) {
    return p * (kFull8 - da) / kFull8Squared;
}

}  // namespace
}  // namespace refhost::pixels

#endif
