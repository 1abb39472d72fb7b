// The over operator on every alpha pair it can meet, and 16-bit pixels whose
// channels lie above the full scale.
#include <gtest/gtest.h>

#include "tests/render/classic/ClassicReference.h"

namespace classic_test {
namespace {

constexpr Channels kColourPairs[][2] = {
    {{0, 0, 255, 17}, {0, 255, 0, 200}},
    {{0, 255, 255, 255}, {0, 0, 0, 0}},
};

TEST(OverPixel8, EveryAlphaPairMatchesTheFormula) {
    for (const auto& colours : kColourPairs)
        for (uint32_t at = 0; at <= 255; ++at)
            for (uint32_t ab = 0; ab <= 255; ++ab) {
                Channels top = colours[0], bottom = colours[1];
                top[0] = at;
                bottom[0] = ab;
                const Channels got =
                    ChannelsOf(OverPixel8(PixelOf<Pixel8>(top), PixelOf<Pixel8>(bottom)));
                ASSERT_EQ(got, reference::Over8(top, bottom))
                    << "top " << Describe(top) << ", bottom " << Describe(bottom);
            }
}

// Pixels come from outside and may hold any 16-bit value. Above 32768 the
// weights wrap; the operator must still not fault, and must give the same
// 32-bit wrapping result every time. Every top alpha is paired with bottom
// alphas at and around the full scale and at the top of the range.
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
                ASSERT_EQ(got, reference::Over16(top, bottom))
                    << "top " << Describe(top) << ", bottom " << Describe(bottom);
                ASSERT_EQ(ChannelsOf(OverPixel16(t, b)), got);
            }
}

// The deep passes on worlds whose channels span the whole 16-bit range.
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
            Image expectedAccumulation = accumulation, expectedOutput(input.size());
            reference::Pass<Pixel16>(pass.mode, input, expectedAccumulation, expectedOutput, x);
            EXPECT_TRUE(SameImage(expectedAccumulation, acc.Read(), input, accumulation));
            EXPECT_TRUE(SameImage(expectedOutput, out.Read(), input, accumulation));
        }
}

}  // namespace
}  // namespace classic_test
