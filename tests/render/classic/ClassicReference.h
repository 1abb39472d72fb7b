// An independent model of the Classic modes that the passes are checked
// against: the straight-alpha formulas in double precision, written from the
// math rather than from the passes' steps, with a stated tolerance for what
// the passes' single-precision and integer steps may do. The exact bits of
// those steps are pinned separately, by fixed expected values
// (EdgeCaseTest.cpp) and the cross-platform render hashes.
//
// The model, for one pixel with input I and accumulation A (channels as
// integers, F the full scale, x the amount):
// - Blend: every channel, alpha included, is v = I + (A - I) x, stored
//   truncated toward zero;
// - Over and Under: the accumulation's alpha is first faded to A.alpha x
//   (held to [0, F], truncated); then Over lays the input over the faded
//   accumulation and Under the faded accumulation over the input, with
//   straight-alpha source-over: with a = alpha / F,
//     ao = at + ab (1 - at),  co = (ct at + cb ab (1 - at)) / ao.
// Both the accumulation frame and the output receive the result.
//
// Tolerance:
// - a truncated value is floor(v); where v lies within kEdge of an integer,
//   the integer on either side is accepted (a single-precision product or
//   sum can land on it);
// - source-over: the alpha within 1 of F ao, and the premultiplied colour
//   (channel x alpha / F) within 1 code (8-bit) or 2 codes (16-bit) of
//   co ao F: the passes' integer weights and truncated quotients stay that
//   close, and the straight colour of a nearly transparent result is not
//   defined any closer by its premultiplied value.
// Pixels above the 16-bit full scale are outside the model's domain for
// source-over (its weights are not meaningful there); only Blend is modelled
// for them.
#ifndef VORLANT_TESTS_RENDER_CLASSIC_CLASSIC_REFERENCE_H
#define VORLANT_TESTS_RENDER_CLASSIC_CLASSIC_REFERENCE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "render/ClassicPasses.h"
#include "tests/render/classic/ClassicImages.h"

namespace classic_test {
namespace model {

inline constexpr double kEdge = 1.0 / 64;

// The integers a truncated real value v may be stored as: [lo, hi].
struct Truncated {
    std::int64_t lo, hi;
    bool Holds(std::int64_t n) const { return lo <= n && n <= hi; }
};

inline Truncated Truncate(double v) {
    return {static_cast<std::int64_t>(std::floor(v - kEdge)),
            static_cast<std::int64_t>(std::floor(v + kEdge))};
}

inline Truncated BlendChannel(uint32_t input, uint32_t accumulation, float x) {
    const double i = input, a = accumulation;
    return Truncate(i + (a - i) * static_cast<double>(x));
}

inline Truncated FadedAlpha(uint32_t alpha, float x, uint32_t full) {
    const double v = std::clamp(alpha * static_cast<double>(x), 0.0, static_cast<double>(full));
    Truncated t = Truncate(v);
    t.lo = std::clamp<std::int64_t>(t.lo, 0, full);
    t.hi = std::clamp<std::int64_t>(t.hi, 0, full);
    return t;
}

// Straight-alpha source-over of top on bottom, both within [0, full].
// Returns true when got is within the tolerance of the exact result; *why
// says by how much it is not.
inline bool OverHolds(const Channels& top, const Channels& bottom, const Channels& got,
                      uint32_t full, std::string* why) {
    const double f = full;
    const double at = top[0] / f, ab = bottom[0] / f;
    const double ao = at + ab * (1.0 - at);
    const double premultiplied_tolerance = full > 255 ? 2.0 : 1.0;
    std::ostringstream out;
    bool holds = true;
    if (std::abs(got[0] - ao * f) >= 1.0 + 1e-9) {
        out << "alpha " << got[0] << " for " << ao * f << " (tolerance 1); ";
        holds = false;
    }
    for (int k = 1; k < 4; ++k) {
        const double exact = top[k] * at + bottom[k] * ab * (1.0 - at);  // co ao
        const double came = got[k] * (got[0] / f);
        if (std::abs(came - exact) > premultiplied_tolerance + 1e-9) {
            out << "premultiplied channel " << k << " " << came << " for " << exact
                << " (tolerance " << premultiplied_tolerance << "); ";
            holds = false;
        }
    }
    if (why) *why = out.str();
    return holds;
}

enum class Mode { Blend, Over, Under };

// Whether one pixel's result agrees with the model; *why names the allowed
// values and what came out when it does not.
template <typename Pixel>
bool PixelHolds(Mode mode, const Channels& input, const Channels& accumulation, float x,
                const Channels& got, std::string* why) {
    constexpr uint32_t kFull = PixelTraits<Pixel>::kFullScale;
    std::ostringstream out;
    if (mode == Mode::Blend) {
        bool holds = true;
        for (int k = 0; k < 4; ++k) {
            const Truncated t = BlendChannel(input[k], accumulation[k], x);
            if (!t.Holds(got[k])) {
                out << "channel " << k << " " << got[k] << " outside [" << t.lo << ", " << t.hi
                    << "]; ";
                holds = false;
            }
        }
        *why = out.str();
        return holds;
    }
    // Either admissible faded alpha may have been used.
    const Truncated faded = FadedAlpha(accumulation[0], x, kFull);
    for (std::int64_t alpha = faded.lo; alpha <= faded.hi; ++alpha) {
        Channels fa = accumulation;
        fa[0] = static_cast<uint32_t>(alpha);
        const Channels& top = mode == Mode::Over ? input : fa;
        const Channels& bottom = mode == Mode::Over ? fa : input;
        std::string reason;
        if (OverHolds(top, bottom, got, kFull, &reason)) return true;
        out << "with faded alpha " << alpha << ": " << reason;
    }
    *why = out.str();
    return false;
}

// Checks a whole pass: accumulation and output both hold the result, and
// every pixel agrees with the model. Names the first pixel that does not,
// with its inputs.
template <typename Pixel>
::testing::AssertionResult PassHolds(Mode mode, const Image& input, const Image& accumulation,
                                     float x, const Image& accumulation_after,
                                     const Image& output_after) {
    if (accumulation_after != output_after)
        return ::testing::AssertionFailure() << "the accumulation and the output differ";
    for (size_t n = 0; n < input.size(); ++n) {
        std::string why;
        if (!PixelHolds<Pixel>(mode, input[n], accumulation[n], x, output_after[n], &why))
            return ::testing::AssertionFailure()
                   << "pixel " << n << ": input " << Describe(input[n]) << ", accumulation "
                   << Describe(accumulation[n]) << ", x = " << x << ", got "
                   << Describe(output_after[n]) << ": " << why;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace model

// A pass under test, with the mode the model computes for it.
template <typename Pixel>
struct PassUnderTest {
    const char* name;
    void (*run)(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&, float);
    model::Mode mode;
};

template <typename Pixel>
std::array<PassUnderTest<Pixel>, 3> AllPasses() {
    return {{{"blend", &ClassicBlendPass<Pixel>, model::Mode::Blend},
             {"over", &ClassicOverPass<Pixel>, model::Mode::Over},
             {"under", &ClassicUnderPass<Pixel>, model::Mode::Under}}};
}

}  // namespace classic_test

#endif
