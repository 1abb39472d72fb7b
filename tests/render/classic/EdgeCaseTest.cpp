// Known values of the blend and of the over operator at both depths.
#include <gtest/gtest.h>

#include "tests/render/classic/ClassicReference.h"

namespace classic_test {
namespace {

// The blend pass on one pixel whose four channels all hold the same value;
// returns the accumulation and output pixels it leaves.
template <typename Pixel>
std::pair<Channels, Channels> BlendOnePixel(uint32_t input, uint32_t accumulation, float x) {
    TestWorld<Pixel> in(1, 1), acc(1, 1), out(1, 1);
    in.Write({{input, input, input, input}});
    acc.Write({{accumulation, accumulation, accumulation, accumulation}});
    ClassicBlendPass<Pixel>(in.world(), acc.world(), out.world(), x);
    return {acc.Read()[0], out.Read()[0]};
}

struct BlendCase {
    bool deep;
    uint32_t input, accumulation;
    float x;
    uint32_t expected;
};
constexpr BlendCase kBlendCases[] = {
    {false, 0, 255, 0.75f, 191},
    {false, 255, 0, 0.75f, 63},
    {false, 100, 200, 0.5f, 150},
    {false, 37, 201, 0.0f, 37},  // x = 0 gives the input
    {false, 37, 201, 1.0f, 201},  // x = 1 gives the accumulation
    {true, 0, 32768, 0.75f, 24576},
    {true, 32768, 0, 0.75f, 8192},
    {true, 12345, 32768, 0.0f, 12345},
    {true, 12345, 32768, 1.0f, 32768},
};

TEST(ClassicBlendKnownValues, EveryChannelIncludingAlpha) {
    for (const BlendCase& c : kBlendCases) {
        SCOPED_TRACE(::testing::Message() << (c.deep ? "16" : "8") << "-bit, input " << c.input
                                          << ", accumulation " << c.accumulation
                                          << ", x = " << c.x);
        const auto [acc, out] = c.deep ? BlendOnePixel<Pixel16>(c.input, c.accumulation, c.x)
                                       : BlendOnePixel<Pixel8>(c.input, c.accumulation, c.x);
        const Channels expected = {c.expected, c.expected, c.expected, c.expected};
        EXPECT_EQ(acc, expected);
        EXPECT_EQ(out, expected);
    }
}

struct OverCase {
    const char* what;
    Channels top, bottom, expected;
};

const OverCase kOver8Cases[] = {
    {"half red over opaque blue", {128, 255, 0, 0}, {255, 0, 0, 255}, {255, 128, 0, 127}},
    {"half red over half blue", {128, 255, 0, 0}, {128, 0, 0, 255}, {192, 170, 0, 84}},
    {"transparent bottom under transparent top", {0, 10, 20, 30}, {0, 40, 50, 60}, {0, 10, 20, 30}},
    {"transparent bottom", {200, 1, 2, 3}, {0, 40, 50, 60}, {200, 1, 2, 3}},
    {"opaque top", {255, 1, 2, 3}, {128, 40, 50, 60}, {255, 1, 2, 3}},
    {"transparent top", {0, 1, 2, 3}, {128, 40, 50, 60}, {128, 40, 50, 60}},
};

const OverCase kOver16Cases[] = {
    {"half red over opaque blue", {16384, 32768, 0, 0}, {32768, 0, 0, 32768},
     {32768, 16384, 0, 16384}},
    {"half red over half blue", {16384, 32768, 0, 0}, {16384, 0, 0, 32768},
     {24576, 21845, 0, 10922}},
    {"transparent bottom under transparent top", {0, 10, 20, 30}, {0, 40, 50, 60},
     {0, 10, 20, 30}},
    {"transparent bottom", {20000, 1, 2, 3}, {0, 40, 50, 60}, {20000, 1, 2, 3}},
    {"opaque top, by the general formula", {32768, 100, 200, 300}, {20000, 5, 6, 7},
     {32768, 100, 200, 300}},
    {"transparent top", {0, 1, 2, 3}, {20000, 40, 50, 60}, {20000, 40, 50, 60}},
};

TEST(OverPixelKnownValues, EightBit) {
    for (const OverCase& c : kOver8Cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChannelsOf(OverPixel8(PixelOf<Pixel8>(c.top), PixelOf<Pixel8>(c.bottom))),
                  c.expected);
    }
}

TEST(OverPixelKnownValues, SixteenBit) {
    for (const OverCase& c : kOver16Cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChannelsOf(OverPixel16(PixelOf<Pixel16>(c.top), PixelOf<Pixel16>(c.bottom))),
                  c.expected);
    }
}

}  // namespace
}  // namespace classic_test
