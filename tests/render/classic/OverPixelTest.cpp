// The over operator on every alpha pair it can meet against the model of
// straight-alpha source-over, 16-bit pixels whose channels lie above the full
// scale, and the passes on such pixels.
#include <gtest/gtest.h>

#include "tests/render/classic/ClassicReference.h"

namespace classic_test {
namespace {

constexpr Channels kColourPairs[][2] = {
    {{0, 0, 255, 17}, {0, 255, 0, 200}},
    {{0, 255, 255, 255}, {0, 0, 0, 0}},
    {{0, 128, 64, 3}, {0, 127, 200, 250}},
};

TEST(OverPixel8, EveryAlphaPairIsSourceOverWithinTolerance) {
    for (const auto& colours : kColourPairs)
        for (uint32_t at = 0; at <= 255; ++at)
            for (uint32_t ab = 0; ab <= 255; ++ab) {
                Channels top = colours[0], bottom = colours[1];
                top[0] = at;
                bottom[0] = ab;
                const Channels got =
                    ChannelsOf(OverPixel8(PixelOf<Pixel8>(top), PixelOf<Pixel8>(bottom)));
                std::string why;
                ASSERT_TRUE(model::OverHolds(top, bottom, got, 255, &why))
                    << "top " << Describe(top) << ", bottom " << Describe(bottom) << ", got "
                    << Describe(got) << ": " << why;
            }
}

// Every top alpha within the full scale, against bottom alphas across it.
TEST(OverPixel16, EveryTopAlphaIsSourceOverWithinTolerance) {
    constexpr uint32_t kBottomAlphas[] = {0, 1, 2, 255, 16384, 24000, 32767, 32768};
    constexpr Channels kColours[][2] = {
        {{0, 32768, 0, 12345}, {0, 0, 32768, 32768}},
        {{0, 1, 30000, 32768}, {0, 32768, 2, 0}},
    };
    for (const auto& colours : kColours)
        for (uint32_t at = 0; at <= 32768; ++at)
            for (uint32_t ab : kBottomAlphas) {
                Channels top = colours[0], bottom = colours[1];
                top[0] = at;
                bottom[0] = ab;
                const Channels got =
                    ChannelsOf(OverPixel16(PixelOf<Pixel16>(top), PixelOf<Pixel16>(bottom)));
                std::string why;
                ASSERT_TRUE(model::OverHolds(top, bottom, got, 32768, &why))
                    << "top " << Describe(top) << ", bottom " << Describe(bottom) << ", got "
                    << Describe(got) << ": " << why;
            }
}

// Pixels come from outside and may hold any 16-bit value. Above 32768 the
// weights wrap; the operator must still not fault (UBSan watches the
// arithmetic), and must give the same result every time.
TEST(OverPixel16, AnyChannelValueIsSafeAndDeterministic) {
    constexpr uint32_t kBottomAlphas[] = {0, 1, 16384, 32767, 32768, 32769, 49152, 65535};
    constexpr Channels kColours[][2] = {
        {{0, 32768, 0, 65535}, {0, 65535, 32768, 0}},
        {{0, 65535, 65535, 65535}, {0, 65535, 65535, 65535}},
    };
    for (const auto& colours : kColours)
        for (uint32_t at = 0; at <= 65535; ++at)
            for (uint32_t ab : kBottomAlphas) {
                Channels top = colours[0], bottom = colours[1];
                top[0] = at;
                bottom[0] = ab;
                const Pixel16 t = PixelOf<Pixel16>(top), b = PixelOf<Pixel16>(bottom);
                const Channels got = ChannelsOf(OverPixel16(t, b));
                ASSERT_EQ(ChannelsOf(OverPixel16(t, b)), got)
                    << "top " << Describe(top) << ", bottom " << Describe(bottom);
                if (ab == 0) {
                    ASSERT_EQ(got, top) << "a transparent bottom gives the top";
                } else if (at == 0) {
                    ASSERT_EQ(got, bottom) << "a transparent top gives the bottom";
                }
            }
}

// The deep passes on worlds whose channels span the whole 16-bit range:
// Blend follows the model there; Over and Under lay each pixel over the
// other with the operator (pinned by fixed values above the full scale in
// EdgeCaseTest.cpp), after fading the accumulation's alpha.
TEST(ClassicPassesDeep, ChannelsAboveFullScaleFollowTheFormulas) {
    std::mt19937 rng(3);
    const int width = 13, height = 3;
    for (const auto& pass : AllPasses<Pixel16>())
        for (float x : {0.0f, 0.3f, 0.5f, 1.0f}) {
            SCOPED_TRACE(::testing::Message() << pass.name << ", x = " << x);
            const Image input = RandomImage(rng, width * height, 65535);
            const Image accumulation = RandomImage(rng, width * height, 65535);
            TestWorld<Pixel16> in(width, height), acc(width, height), out(width, height);
            in.Write(input);
            acc.Write(accumulation);
            pass.run(in.world(), acc.world(), out.world(), x);
            const Image acc_after = acc.Read(), out_after = out.Read();
            if (pass.mode == model::Mode::Blend) {
                EXPECT_TRUE(model::PassHolds<Pixel16>(pass.mode, input, accumulation, x,
                                                      acc_after, out_after));
                continue;
            }
            ASSERT_EQ(acc_after, out_after);
            for (size_t n = 0; n < input.size(); ++n) {
                const model::Truncated faded = model::FadedAlpha(accumulation[n][0], x, 32768);
                bool matched = false;
                for (std::int64_t alpha = faded.lo; alpha <= faded.hi && !matched; ++alpha) {
                    Channels fa = accumulation[n];
                    fa[0] = static_cast<uint32_t>(alpha);
                    const Pixel16 i = PixelOf<Pixel16>(input[n]), a = PixelOf<Pixel16>(fa);
                    const Pixel16 r = pass.mode == model::Mode::Over ? OverPixel16(i, a)
                                                                     : OverPixel16(a, i);
                    matched = ChannelsOf(r) == out_after[n];
                }
                EXPECT_TRUE(matched) << "pixel " << n << ": input " << Describe(input[n])
                                     << ", accumulation " << Describe(accumulation[n])
                                     << ", got " << Describe(out_after[n]);
            }
        }
}

}  // namespace
}  // namespace classic_test
