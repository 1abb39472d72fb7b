// Known values of the blend, the fade and the over operator at both depths,
// among them values where the exact result and the single-precision or
// 32-bit steps part ways: these pin the steps bit for bit (the model in
// ClassicReference.h accepts either side of such an edge).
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
    // (A - I) x rounds to an integer in single precision before I is added:
    // 3 - 3 x 0.6666667f is 0.99999994 exactly, but the steps give 1; a
    // fused multiply-add would give 0.
    {false, 3, 0, 2.0f / 3.0f, 1},
    {false, 5, 0, 0.6f, 2},
    {false, 149, 134, 1.0f / 3.0f, 144},
    {true, 22066, 14288, 1e-7f, 22066},
    // Channels above the full scale blend by the same formula.
    {true, 49838, 10472, 1.0f / 3.0f, 36716},
    {true, 65535, 0, 0.5f, 32767},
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
    {"nearly transparent over opaque", {1, 255, 0, 0}, {255, 0, 255, 0}, {255, 1, 254, 0}},
    {"nearly opaque over nearly transparent", {254, 0, 128, 255}, {2, 255, 255, 255},
     {255, 0, 128, 255}},
    {"quotients truncated", {100, 200, 100, 50}, {60, 10, 20, 30}, {137, 149, 78, 44}},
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
    {"quarter-weighted colours", {16384, 32768, 0, 1000}, {16384, 0, 32768, 30000},
     {24576, 21845, 10922, 10666}},
    {"nearly transparent pair: the bottom's weight truncates to 0", {1, 32768, 0, 0},
     {1, 0, 32768, 0}, {2, 32768, 0, 0}},
    // Above the full scale the unsigned 32-bit weights wrap, deterministically.
    {"top alpha above full scale", {40000, 65535, 32769, 100}, {65535, 50000, 0, 65535},
     {25537, 26542, 8369, 21396}},
    {"everything above full scale", {65535, 65535, 65535, 65535}, {32769, 1, 2, 3},
     {32768, 26214, 0, 1}},
    {"both alphas above full scale", {32769, 100, 200, 300}, {40000, 65535, 0, 1},
     {32768, 18, 40, 60}},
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

// The accumulation's faded alpha, seen through Composite Over with a
// transparent input (the over operator then gives the faded accumulation).
struct FadeCase {
    bool deep;
    uint32_t alpha;
    float x;
    uint32_t expected;
};
constexpr FadeCase kFadeCases[] = {
    {false, 10, 0.7f, 7},  // 10 x 0.7f is 6.99999988, rounded up to 7 in single precision
    {false, 255, 0.99999994f, 254},
    {false, 200, 0.0f, 0},
    {false, 200, 1.0f, 200},
    {true, 20, 0.7f, 14},
    {true, 65535, 0.75f, 32768},  // held to the full scale
    {true, 40000, 0.9f, 32768},
};

TEST(ClassicFadeKnownValues, BothDepths) {
    for (const FadeCase& c : kFadeCases) {
        SCOPED_TRACE(::testing::Message() << (c.deep ? "16" : "8") << "-bit, alpha " << c.alpha
                                          << ", x = " << c.x);
        const Channels input{0, 0, 0, 0}, accumulation{c.alpha, 9, 8, 7};
        Channels got;
        if (c.deep) {
            TestWorld<Pixel16> in(1, 1), acc(1, 1), out(1, 1);
            in.Write({input});
            acc.Write({accumulation});
            ClassicOverPass<Pixel16>(in.world(), acc.world(), out.world(), c.x);
            got = out.Read()[0];
        } else {
            TestWorld<Pixel8> in(1, 1), acc(1, 1), out(1, 1);
            in.Write({input});
            acc.Write({accumulation});
            ClassicOverPass<Pixel8>(in.world(), acc.world(), out.world(), c.x);
            got = out.Read()[0];
        }
        // A fade to 0 leaves a transparent bottom, and the transparent input
        // comes out.
        const Channels expected =
            c.expected == 0 ? input : Channels{c.expected, 9, 8, 7};
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
}  // namespace classic_test
