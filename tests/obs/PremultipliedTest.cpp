/*
 * Checks the conversions between premultiplied texture pixels and the straight pixels of refhost
 * worlds, at 8 and 16 bits. The single-value functions are first compared with the same formulas
 * in floating point and then run there and back. The row functions are then run on small pictures
 * with known results, and on a larger one with different thread counts.
 */
#include "obs/Premultiplied.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "refhost/pixels/PixelSettings.h"
#include "refhost/world/World.h"

namespace vorlant_obs {
namespace {

// Covers all 65536 pairs, including colours above their alpha: c 200 with a 100 gives 510, which
// has to clamp to 255. Alpha 0 has no quotient, so 0 is expected.
TEST(Premultiplied8, BothWaysAreTheRoundedRealNumberFormulas) {
    for (int a = 0; a <= 255; ++a) {
        for (int c = 0; c <= 255; ++c) {
            const double straight = a == 0 ? 0.0 : std::fmin(255.0, std::round(c * 255.0 / a));
            ASSERT_EQ(Straight8(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a)),
                      straight)
                << "c " << c << " a " << a;
            ASSERT_EQ(Premultiplied8(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a)),
                      std::round(c * a / 255.0))
                << "c " << c << " a " << a;
        }
    }
}

TEST(Premultiplied8, EveryPremultipliedValueComesBackUnchanged) {
    for (int a = 0; a <= 255; ++a) {
        // Stops at a, since a larger colour clamps to 255 and cannot come back. Below that,
        // rounding to straight is off by at most 0.5, and multiplying by a / 255 shrinks the error
        // enough to round away: c 10 with a 40 gives 64, then 64 x 40 / 255 = 10.04, so 10 again.
        for (int c = 0; c <= a; ++c) {
            const auto ca = static_cast<std::uint8_t>(c);
            const auto aa = static_cast<std::uint8_t>(a);
            ASSERT_EQ(Premultiplied8(Straight8(ca, aa), aa), a == 0 ? 0 : c)
                << "c " << c << " a " << a;
        }
    }
}

TEST(Premultiplied16, StaysWithinOneLevelThereAndBack) {
    // Steps of 97 and 89 sample the range, as all pairs would run to billions.
    for (std::uint32_t a = 0; a <= 65535; a += 97) {
        for (std::uint32_t c = 0; c <= a; c += 89) {
            const auto ca = static_cast<std::uint16_t>(c);
            const auto aa = static_cast<std::uint16_t>(a);
            const std::uint16_t straight = Straight16(ca, aa);
            ASSERT_LE(straight, 32768u);
            if (a == 0) {
                ASSERT_EQ(straight, 0u);
                continue;
            }
            // The 1e-9 leaves room for floating-point error where the exact value lies halfway
            // between two steps.
            ASSERT_NEAR(straight, c * 32768.0 / a, 0.5 + 1e-9) << "c " << c << " a " << a;
            // Straight values have about half as many steps as the texture, so at high alpha half
            // a step is worth nearly one texture level and an exact return cannot be asked for.
            ASSERT_NEAR(Premultiplied16(straight, aa), c, 1.0) << "c " << c << " a " << a;
        }
    }
}

TEST(PremultipliedRows, MapChannelOrderAndPaddedRowsBothWays) {
    // 3 x 2 pixels in rows padded to 16 bytes; the world's rows are padded
    // too (refhost), so both strides are used.
    const std::size_t row_bytes = 16;
    // Three pixels fill 12 of each row's 16 bytes; the other 4 keep the 0xEE filler.
    std::vector<std::uint8_t> texture(row_bytes * 2, 0xEE);
    // No colour exceeds its alpha, which the exact comparison at the end depends on.
    const std::uint8_t pixels[6][4] = {{10, 20, 30, 40},  {0, 0, 0, 0},  {255, 128, 1, 255},
                                       {40, 40, 40, 40},  {5, 0, 9, 200}, {1, 2, 3, 4}};
    for (int i = 0; i < 6; ++i) {
        // Pixel 4, for example, is row 1, column 1, and starts at byte 16 + 4 = 20.
        std::copy_n(pixels[i], 4, &texture[static_cast<std::size_t>(i / 3) * row_bytes +
                                           static_cast<std::size_t>(i % 3) * 4]);
    }
    refhost::OwnedWorld world(3, 2, false);
    PremultipliedRowsToWorld(texture.data(), row_bytes, *world);
    // Read by field name, since the texture has alpha last and PF_Pixel8 has it first.
    const PF_Pixel8 first = refhost::Row<PF_Pixel8>(*world, 0)[0];
    EXPECT_EQ(first.alpha, 40);
    EXPECT_EQ(first.red, 64);    // 10 x 255 / 40 = 63.75
    EXPECT_EQ(first.green, 128);  // 127.5, rounded up
    EXPECT_EQ(first.blue, 191);  // 191.25
    const PF_Pixel8 opaque = refhost::Row<PF_Pixel8>(*world, 0)[2];
    EXPECT_EQ(opaque.red, 255);
    EXPECT_EQ(opaque.green, 128);
    EXPECT_EQ(opaque.blue, 1);

    // Filled with the same 0xEE, so comparing whole buffers also catches writes into the padding.
    std::vector<std::uint8_t> back(row_bytes * 2, 0xEE);
    WorldToPremultipliedRows(*world, back.data(), row_bytes);
    EXPECT_EQ(back, texture) << "the row padding is left alone and every pixel comes back";
}

TEST(PremultipliedRows, SixteenBitTexturesGoThroughSixteenBitWorlds) {
    const std::uint16_t texture[4] = {30000, 65535, 0, 65535};
    refhost::OwnedWorld world(1, 1, true);
    // A row is 8 bytes: four channels of two bytes each.
    PremultipliedRowsToWorld(reinterpret_cast<const std::uint8_t*>(texture), 8, *world);
    const PF_Pixel16 pixel = refhost::Row<PF_Pixel16>(*world, 0)[0];
    EXPECT_EQ(pixel.alpha, 32768);
    EXPECT_EQ(pixel.red, 15000);  // 30000 x 32768 / 65535 = 15000.2
    EXPECT_EQ(pixel.green, 32768);
    EXPECT_EQ(pixel.blue, 0);
    std::uint16_t back[4] = {};
    WorldToPremultipliedRows(*world, reinterpret_cast<std::uint8_t*>(back), 8);
    // Red may be one level off after the trip through the coarser scale, but 0 and full value must
    // return exactly.
    EXPECT_NEAR(back[0], 30000, 1);
    EXPECT_EQ(back[1], 65535);
    EXPECT_EQ(back[2], 0);
    EXPECT_EQ(back[3], 65535);
}

TEST(PremultipliedRows, WriteTheSameBytesOnAnyNumberOfPixelThreads) {
    // A frame large enough to be split into bands.
    constexpr A_long kWidth = 640;
    constexpr A_long kHeight = 360;
    // 2560 bytes of pixels plus 12 of padding.
    const std::size_t row_bytes = kWidth * 4 + 12;
    std::vector<std::uint8_t> texture(row_bytes * kHeight);
    std::uint32_t state = 1;
    for (std::uint8_t& byte : texture) {
        state = state * 1664525u + 1013904223u;
        // The fixed seed repeats the same picture on every run. The top byte is taken because the
        // low bits of such a generator repeat after short cycles.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    std::vector<std::vector<std::uint8_t>> results;
    for (int threads : {1, 4}) {
        refhost::PixelSettings settings;
        settings.threads = threads;
        // Lives to the end of the loop body, so it spans both conversions.
        refhost::PixelSettingsScope scope(settings);
        refhost::OwnedWorld world(kWidth, kHeight, false);
        PremultipliedRowsToWorld(texture.data(), row_bytes, *world);
        std::vector<std::uint8_t> back(texture.size(), 0);
        WorldToPremultipliedRows(*world, back.data(), row_bytes);
        results.push_back(std::move(back));
    }
    // The runs are compared with each other, not with the texture: random colours often exceed
    // their alpha and would not come back.
    EXPECT_EQ(results[0], results[1]);
}

}  // namespace
}  // namespace vorlant_obs
