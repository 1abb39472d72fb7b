// An independent scalar statement of the Classic formulas, one step at a
// time, that the passes are checked against.
#ifndef VORLANT_TESTS_RENDER_CLASSIC_CLASSIC_REFERENCE_H
#define VORLANT_TESTS_RENDER_CLASSIC_CLASSIC_REFERENCE_H

#include <array>
#include <cmath>
#include <cstdint>

#include "render/ClassicPasses.h"
#include "tests/render/classic/TestWorld.h"

namespace classic_test {

// The Classic formulas, restated one scalar step at a time.
namespace reference {

inline uint32_t Blend(uint32_t i, uint32_t a, float x) {
    const float difference = static_cast<float>(static_cast<int>(a) - static_cast<int>(i));
    const float scaled = difference * x;
    const float sum = scaled + static_cast<float>(i);
    return static_cast<uint32_t>(std::trunc(sum));
}

inline uint32_t Fade(uint32_t alpha, float x, uint32_t full) {
    const float v = static_cast<float>(alpha) * x;
    if (v <= 0.0f) return 0;
    if (v >= static_cast<float>(full)) return full;
    return static_cast<uint32_t>(std::trunc(v));
}

inline Channels Over8(const Channels& t, const Channels& b) {
    if (b[0] == 0 || t[0] == 255) return t;
    if (t[0] == 0) return b;
    const int at = static_cast<int>(t[0]);
    const int ab = static_cast<int>(b[0]);
    const int wt = at * 255;
    const int wb = ab * (255 - at);
    Channels r;
    r[0] = static_cast<uint32_t>(at + ab - (at * ab) / 255);
    for (int k = 1; k < 4; ++k)
        r[k] = static_cast<uint32_t>((static_cast<int>(t[k]) * wt + static_cast<int>(b[k]) * wb) /
                                     (wt + wb));
    return r;
}

// Unsigned 32-bit throughout; results keep their low 16 bits.
inline Channels Over16(const Channels& t, const Channels& b) {
    if (b[0] == 0) return t;
    if (t[0] == 0) return b;
    const uint32_t at = t[0];
    const uint32_t ab = b[0];
    const uint32_t wb = ((32768u - at) * ab) >> 15;
    Channels r;
    r[0] = (at + ab - ((at * ab) >> 15)) & 0xFFFFu;
    for (int k = 1; k < 4; ++k) r[k] = ((t[k] * at + b[k] * wb) / (at + wb)) & 0xFFFFu;
    return r;
}

enum class Mode { Blend, Over, Under };

// Runs one pass over images of equal size; accumulation and output both
// receive the result.
template <typename Pixel>
void Pass(Mode mode, const Image& input, Image& accumulation, Image& output, float x) {
    constexpr bool kDeep = PixelTraits<Pixel>::kDeep;
    constexpr uint32_t kFull = PixelTraits<Pixel>::kFullScale;
    for (size_t n = 0; n < input.size(); ++n) {
        Channels result;
        if (mode == Mode::Blend) {
            for (int k = 0; k < 4; ++k) result[k] = Blend(input[n][k], accumulation[n][k], x);
        } else {
            accumulation[n][0] = Fade(accumulation[n][0], x, kFull);
            const Channels& top = mode == Mode::Over ? input[n] : accumulation[n];
            const Channels& bottom = mode == Mode::Over ? accumulation[n] : input[n];
            result = kDeep ? Over16(top, bottom) : Over8(top, bottom);
        }
        accumulation[n] = result;
        output[n] = result;
    }
}

}  // namespace reference

// A pass under test, with the formula it must match.
template <typename Pixel>
struct PassUnderTest {
    const char* name;
    void (*run)(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&, float);
    reference::Mode mode;
};

template <typename Pixel>
std::array<PassUnderTest<Pixel>, 3> AllPasses() {
    return {{{"blend", &ClassicBlendPass<Pixel>, reference::Mode::Blend},
             {"over", &ClassicOverPass<Pixel>, reference::Mode::Over},
             {"under", &ClassicUnderPass<Pixel>, reference::Mode::Under}}};
}

}  // namespace classic_test

#endif
