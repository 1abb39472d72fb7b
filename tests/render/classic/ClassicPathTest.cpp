// The vector row kernels of the Classic passes against the general ones,
// byte for byte: rows that leave every partial block, every alpha pair of
// the 8-bit over operator, 16-bit channels above full scale, and an output
// that is the accumulation frame itself.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/ClassicPassPath.h"
#include "tests/render/classic/ClassicReference.h"

namespace classic_test {
namespace {

class ClassicPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ClassicPassesUseAvx2()) GTEST_SKIP() << "this processor has no AVX2";
    }
    void TearDown() override { SetClassicPassPath(ClassicPassPath::kFastest); }
};

// The pixels of the three worlds after one pass on the given path, and
// whether every byte around them was left alone.
template <typename Pixel>
struct After {
    Image input, accumulation, output;
    bool guards_intact;
    friend bool operator==(const After&, const After&) = default;
};

template <typename Pixel>
After<Pixel> RunOn(ClassicPassPath path, const PassUnderTest<Pixel>& pass, int width, int height,
                   const Image& input, const Image& accumulation, float x, bool output_is_acc) {
    SetClassicPassPath(path);
    TestWorld<Pixel> in(width, height, {6, false});
    TestWorld<Pixel> acc(width, height, {2, true});
    TestWorld<Pixel> out(width, height, {0, false});
    in.Write(input);
    acc.Write(accumulation);
    out.Write(Image(input.size(), Channels{1, 2, 3, 4}));
    pass.run(in.world(), acc.world(), output_is_acc ? acc.world() : out.world(), x);
    return After<Pixel>{in.Read(), acc.Read(), out.Read(),
                        in.GuardsIntact() && acc.GuardsIntact() && out.GuardsIntact()};
}

template <typename Pixel>
void ExpectSameOnBothPaths(const PassUnderTest<Pixel>& pass, int width, int height,
                           const Image& input, const Image& accumulation, float x,
                           bool output_is_acc = false) {
    const After<Pixel> fast =
        RunOn(ClassicPassPath::kFastest, pass, width, height, input, accumulation, x, output_is_acc);
    const After<Pixel> general =
        RunOn(ClassicPassPath::kGeneral, pass, width, height, input, accumulation, x, output_is_acc);
    EXPECT_TRUE(fast == general && fast.guards_intact)
        << pass.name << ", " << width << "x" << height << ", x = " << x;
}

template <typename Pixel>
class ClassicPathDepthTest : public ClassicPathTest {};
using Depths = ::testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(ClassicPathDepthTest, Depths);

constexpr float kAmounts[] = {0.0f, 1e-7f, 0.1f, 0.3f, 1.0f / 3.0f, 0.5f, 0.7f, 0.99999994f, 1.0f};
constexpr int kWidths[] = {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 40};

TYPED_TEST(ClassicPathDepthTest, EveryRowLengthAndAmount) {
    using Pixel = TypeParam;
    std::mt19937 rng(41);
    for (const auto& pass : AllPasses<Pixel>())
        for (const int width : kWidths)
            for (const float x : kAmounts) {
                const int height = 3;
                const auto count = static_cast<size_t>(width * height);
                const Image input = RandomImage(rng, count, PixelTraits<Pixel>::kFullScale);
                const Image accumulation = RandomImage(rng, count, PixelTraits<Pixel>::kFullScale);
                ExpectSameOnBothPaths(pass, width, height, input, accumulation, x);
                ExpectSameOnBothPaths(pass, width, height, input, accumulation, x, true);
            }
}

// Every channel anywhere in 0..65535: blocks with a channel above full scale
// take the general steps, the others the vector ones, in the same row.
TEST_F(ClassicPathTest, SixteenBitChannelsAboveFullScale) {
    std::mt19937 rng(43);
    for (const auto& pass : AllPasses<Pixel16>())
        for (const float x : {0.0f, 0.3f, 1.0f}) {
            const int width = 37, height = 4;
            Image input = RandomImage(rng, width * height, PixelTraits<Pixel16>::kFullScale);
            Image accumulation = RandomImage(rng, width * height, PixelTraits<Pixel16>::kFullScale);
            for (size_t n = 0; n < input.size(); n += 11) input[n][n % 4] = static_cast<uint32_t>(65535 - n);
            for (size_t n = 5; n < accumulation.size(); n += 13) accumulation[n][n % 4] = 40000;
            ExpectSameOnBothPaths(pass, width, height, input, accumulation, x);
        }
}

// At x = 1 the fade leaves the accumulation alpha as it is, so a 256 x 256
// frame meets the over operator with every pair of alphas, on colours at the
// ends of the range and in between.
TEST_F(ClassicPathTest, EveryAlphaPairOfTheEightBitOverOperator) {
    constexpr Channels kColours[][2] = {
        {{0, 255, 0, 17}, {0, 0, 255, 200}},
        {{0, 255, 255, 255}, {0, 254, 1, 128}},
        {{0, 1, 127, 254}, {0, 255, 255, 255}},
    };
    for (const auto& pass : AllPasses<Pixel8>()) {
        if (pass.mode == model::Mode::Blend) continue;
        for (const auto& colours : kColours) {
            Image input(256 * 256, colours[0]), accumulation(256 * 256, colours[1]);
            for (uint32_t y = 0; y < 256; ++y)
                for (uint32_t x = 0; x < 256; ++x) {
                    input[y * 256 + x][0] = x;
                    accumulation[y * 256 + x][0] = y;
                }
            ExpectSameOnBothPaths(pass, 256, 256, input, accumulation, 1.0f);
        }
    }
}

// The 8-bit kernels take floor(n / d) as one rounded single-precision
// division, for d up to 255 x 255 and n up to 255 d. Since the rounded
// quotient is monotonic in n, checking both sides of every integer quotient
// k (n = k d - 1 and n = k d) covers every n in the range.
TEST(ClassicDivision, OneFloatDivisionFloorsEveryEightBitQuotient) {
    for (int32_t d = 1; d <= 255 * 255; ++d)
        for (int32_t k = 1; k <= 255; ++k) {
            const auto below = static_cast<int32_t>(static_cast<float>(k * d - 1) /
                                                    static_cast<float>(d));
            const auto at = static_cast<int32_t>(static_cast<float>(k * d) / static_cast<float>(d));
            ASSERT_EQ(below, k - 1) << "n = " << k * d - 1 << ", d = " << d;
            ASSERT_EQ(at, k) << "n = " << k * d << ", d = " << d;
        }
}

}  // namespace
}  // namespace classic_test
