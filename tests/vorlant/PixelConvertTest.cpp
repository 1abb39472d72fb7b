// The depth mappings between file samples and world channels, and the
// conversion of whole images.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/vorlant/ToolTestSupport.h"
#include "refhost/convert/PixelConvert.h"

namespace {

using namespace vorlant;

// Full scale is 65535 in a file and 32768 in a world, so file values lie about twice as close
// together and every world value can survive the trip. For example, 16384 gives 32767.5, written
// as 32768, and that comes back as 16384.25, read as 16384.
TEST(PixelConvert, SixteenBitWorldToFileToWorldIsExactAndMatchesTheFormula) {
    for (std::uint32_t w = 0; w <= 32768; ++w) {
        const std::uint16_t file = refhost::WorldToFile16(static_cast<std::uint16_t>(w));
        ASSERT_EQ(file, static_cast<std::uint16_t>(std::lround(w * 65535.0 / 32768.0))) << w;
        ASSERT_EQ(refhost::FileToWorld16(file), w) << w;
    }
    // The other direction cannot round-trip, since 65536 file values share 32769 world values.
    // Only the rounding is checked here.
    for (std::uint32_t f = 0; f <= 65535; ++f) {
        ASSERT_EQ(refhost::FileToWorld16(static_cast<std::uint16_t>(f)),
                  static_cast<std::uint16_t>(std::lround(f * 32768.0 / 65535.0)))
            << f;
    }
    EXPECT_EQ(refhost::WorldToFile16(40000), 65535);  // above full scale: written as full scale
}

// Widening 128 gives 16448.25, stored as 16448, and narrowing 32768 gives just over 127.5, stored
// as 128. Plain truncation would fail the second.
TEST(PixelConvert, EightBitSamplesWidenAndSixteenBitSamplesNarrowByRounding) {
    for (std::uint32_t v = 0; v <= 255; ++v) {
        ASSERT_EQ(refhost::Widen8(static_cast<std::uint8_t>(v)), std::lround(v * 32768.0 / 255.0)) << v;
    }
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        ASSERT_EQ(refhost::Narrow16(static_cast<std::uint16_t>(v)), std::lround(v * 255.0 / 65535.0)) << v;
    }
}

TEST(PixelConvert, ChannelLayoutsFillArgbPixels) {
    struct Case {
        int channels;
        std::vector<std::uint8_t> samples;  // one pixel
        PF_Pixel8 expected;                  // alpha, red, green, blue
    };
    // With one or two channels the first sample is grey and fills all three colours. An even
    // channel count ends in alpha, and an odd one has none, so alpha becomes 255.
    const Case cases[] = {
        {1, {90}, {255, 90, 90, 90}},
        {2, {90, 30}, {30, 90, 90, 90}},
        {3, {10, 20, 30}, {255, 10, 20, 30}},
        {4, {10, 20, 30, 40}, {40, 10, 20, 30}},
    };
    for (const Case& c : cases) {
        refhost::SampleImage image;
        image.width = 1;
        image.height = 1;
        image.channels = c.channels;
        image.bits = 8;
        image.bytes = c.samples;
        refhost::OwnedWorld world = tooltest::ToWorld(image, false);
        const PF_Pixel8 p = *refhost::Row<PF_Pixel8>(*world, 0);
        EXPECT_EQ(p.alpha, c.expected.alpha) << c.channels;
        EXPECT_EQ(p.red, c.expected.red) << c.channels;
        EXPECT_EQ(p.green, c.expected.green) << c.channels;
        EXPECT_EQ(p.blue, c.expected.blue) << c.channels;
    }
}

TEST(PixelConvert, WorldToSamplesAndBackIsExactAtBothDepths) {
    for (const int bits : {8, 16}) {
        // 16-bit samples that came from a world: only those round-trip.
        refhost::SampleImage image = tooltest::RandomImage(13, 7, bits, 5);
        refhost::OwnedWorld world = tooltest::ToWorld(image, bits == 16);
        const refhost::SampleImage samples = refhost::WorldToSamples(*world);
        refhost::OwnedWorld again = tooltest::ToWorld(samples, bits == 16);
        // The second trip is compared with the first trip's samples, because random 16-bit samples
        // already lose precision on entering the world. At 8 bits nothing is lost, so the original
        // bytes must come back too.
        EXPECT_EQ(refhost::WorldToSamples(*again).bytes, samples.bytes) << bits;
        if (bits == 8) {
            EXPECT_EQ(samples.bytes, image.bytes);
        }
    }
}

TEST(PixelConvert, UnpremultiplyGivesStraightColour) {
    refhost::SampleImage image;
    image.width = 3;
    image.height = 1;
    image.channels = 4;
    image.bits = 8;
    // Premultiplied: half-transparent red-ish, opaque, fully transparent.
    image.bytes = {100, 50, 25, 128, 10, 20, 30, 255, 7, 7, 7, 0};
    // Each colour is multiplied by 255 / alpha and rounded: 100 * 255 / 128 is 199.2, giving 199.
    // Zero alpha has no such quotient, and its colours become 0.
    refhost::UnpremultiplySamples(image);
    const std::vector<std::uint8_t> expected = {199, 100, 50, 128, 10, 20, 30, 255, 0, 0, 0, 0};
    EXPECT_EQ(image.bytes, expected);
}

}  // namespace
