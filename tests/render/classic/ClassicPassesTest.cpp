// The three Classic passes at both depths, checked against the model of the
// formulas on random pixels, on worlds of every row layout.
#include <gtest/gtest.h>

#include "tests/render/classic/ClassicReference.h"

namespace classic_test {
namespace {

template <typename Pixel>
class ClassicPassTest : public ::testing::Test {};
using Depths = ::testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(ClassicPassTest, Depths);

// Exact binary fractions and values whose products round, where a fused
// multiply-add or a different order of steps changes the truncated result.
constexpr float kAmounts[] = {0.0f, 1e-7f, 0.1f, 0.25f, 0.3f,        1.0f / 3.0f, 0.5f,
                              0.6f, 0.7f,  0.75f, 0.9f,  0.99999994f, 1.0f};

// Sizes that leave 0 to 3 pixels for the tail of the four-pixel loop, and
// each world with its own padding and direction, so that a pass using one
// world's rowbytes for another, or assuming packed rows, is caught.
struct LayoutCase {
    int width, height;
    RowLayout input, accumulation, output;
};
constexpr LayoutCase kLayouts[] = {
    {1, 1, {}, {}, {}},
    {3, 2, {6, false}, {0, true}, {2, false}},
    {4, 3, {0, true}, {6, false}, {0, true}},
    {5, 4, {2, true}, {2, true}, {6, false}},
    {7, 3, {6, false}, {0, false}, {0, true}},
    {9, 2, {0, false}, {6, true}, {2, true}},
    {0, 2, {6, false}, {6, false}, {6, false}},
    {38, 5, {6, true}, {2, false}, {0, false}},
};

TYPED_TEST(ClassicPassTest, MatchesTheModelOnEveryRowLayout) {
    using Pixel = TypeParam;
    std::mt19937 rng(20240611);
    for (const auto& pass : AllPasses<Pixel>())
        for (const LayoutCase& layout : kLayouts)
            for (float x : kAmounts) {
                SCOPED_TRACE(::testing::Message() << pass.name << ", " << layout.width << "x"
                                                  << layout.height << ", x = " << x);
                const size_t count = static_cast<size_t>(layout.width * layout.height);
                const Image input = RandomImage(rng, count, PixelTraits<Pixel>::kFullScale);
                const Image accumulation = RandomImage(rng, count, PixelTraits<Pixel>::kFullScale);
                const Image output = RandomImage(rng, count, PixelTraits<Pixel>::kFullScale);
                TestWorld<Pixel> in(layout.width, layout.height, layout.input);
                TestWorld<Pixel> acc(layout.width, layout.height, layout.accumulation);
                TestWorld<Pixel> out(layout.width, layout.height, layout.output);
                in.Write(input);
                acc.Write(accumulation);
                out.Write(output);

                pass.run(in.world(), acc.world(), out.world(), x);

                EXPECT_TRUE(model::PassHolds<Pixel>(pass.mode, input, accumulation, x,
                                                    acc.Read(), out.Read()));
                EXPECT_EQ(in.Read(), input) << "the input was written";
                EXPECT_TRUE(in.GuardsIntact() && acc.GuardsIntact() && out.GuardsIntact())
                    << "a byte outside the pixels was written";
            }
}

struct Size {
    int width, height;
};
struct SizeCase {
    Size input, accumulation, output;
};
constexpr SizeCase kUnequalSizes[] = {
    {{4, 3}, {5, 3}, {4, 3}},  // accumulation wider
    {{4, 3}, {4, 2}, {4, 3}},  // accumulation shorter
    {{4, 3}, {4, 3}, {3, 3}},  // output narrower
    {{4, 3}, {4, 3}, {4, 4}},  // output taller
    {{4, 3}, {3, 4}, {3, 4}},  // both transposed
    {{4, 3}, {0, 0}, {4, 3}},  // empty accumulation
};

TYPED_TEST(ClassicPassTest, UnequalSizesLeaveEveryWorldUntouched) {
    using Pixel = TypeParam;
    std::mt19937 rng(7);
    for (const auto& pass : AllPasses<Pixel>())
        for (const SizeCase& sizes : kUnequalSizes) {
            SCOPED_TRACE(::testing::Message()
                         << pass.name << ", accumulation " << sizes.accumulation.width << "x"
                         << sizes.accumulation.height << ", output " << sizes.output.width << "x"
                         << sizes.output.height);
            TestWorld<Pixel> in(sizes.input.width, sizes.input.height, {2, false});
            TestWorld<Pixel> acc(sizes.accumulation.width, sizes.accumulation.height, {2, false});
            TestWorld<Pixel> out(sizes.output.width, sizes.output.height, {2, false});
            for (TestWorld<Pixel>* w : {&in, &acc, &out}) {
                const PF_EffectWorld& world = w->world();
                w->Write(RandomImage(rng, static_cast<size_t>(world.width * world.height),
                                     PixelTraits<Pixel>::kFullScale));
            }
            const auto inBefore = in.Bytes();
            const auto accBefore = acc.Bytes();
            const auto outBefore = out.Bytes();

            pass.run(in.world(), acc.world(), out.world(), 0.5f);

            EXPECT_TRUE(in.Bytes() == inBefore && acc.Bytes() == accBefore &&
                        out.Bytes() == outBefore);
        }
}

// At x = 0 the faded accumulation alpha is 0. Over puts the input on top of
// a transparent pixel; Under puts a transparent pixel on top of the input,
// which gives the input wherever the input itself is not transparent (a
// transparent bottom yields the top).
TYPED_TEST(ClassicPassTest, ZeroAmountLeavesTheInputInBothOverPasses) {
    using Pixel = TypeParam;
    constexpr uint32_t kFull = PixelTraits<Pixel>::kFullScale;
    std::mt19937 rng(11);
    const int width = 6, height = 3;
    Image input = RandomImage(rng, width * height, kFull);
    for (Channels& c : input) c[0] = c[0] == 0 ? 1 : c[0];
    for (const auto& pass : AllPasses<Pixel>()) {
        if (pass.mode == model::Mode::Blend) continue;
        SCOPED_TRACE(pass.name);
        TestWorld<Pixel> in(width, height), acc(width, height), out(width, height);
        in.Write(input);
        acc.Write(RandomImage(rng, width * height, kFull));
        pass.run(in.world(), acc.world(), out.world(), 0.0f);
        EXPECT_EQ(out.Read(), input);
        EXPECT_EQ(acc.Read(), input);
    }
}

}  // namespace
}  // namespace classic_test
