// Rows of interleaved samples in a host's own memory (a frei0r frame, a
// decoder's buffer) to and from worlds: rows apart by any stride, each depth
// mapping, and nothing written outside the rows' pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "refhost/convert/PixelConvert.h"
#include "refhost/world/World.h"

namespace {

using refhost::OwnedWorld;
using refhost::Row;

// Width and height differ, so swapping them would show.
constexpr int kWidth = 5;
constexpr int kHeight = 3;

// 8-bit RGBA rows with 7 bytes of padding after each, filled with 0xEE.
std::vector<std::uint8_t> PaddedRgba8(std::size_t* row_bytes) {
    *row_bytes = kWidth * 4 + 7;
    // A row is 5 x 4 + 7 = 27 bytes, which is no multiple of the pixel size, so code that worked
    // out the stride from the width would read the wrong bytes.
    std::vector<std::uint8_t> bytes(*row_bytes * kHeight, 0xEE);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth * 4; ++x) {
            // The largest value is 2 x 50 + 19 x 3 + 1 = 158, so nothing wraps and no sample
            // equals the padding's 0xEE (238).
            bytes[y * *row_bytes + x] = static_cast<std::uint8_t>(y * 50 + x * 3 + 1);
        }
    }
    return bytes;
}

TEST(SampleRows, EightBitRgbaRowsFillArgbPixelsOfBothDepths) {
    std::size_t row_bytes = 0;
    const std::vector<std::uint8_t> bytes = PaddedRgba8(&row_bytes);
    // Only the address and stride are set below, so this test also relies on the default layout
    // being four channels of 8 bits.
    refhost::SampleRows rows;
    rows.data = bytes.data();
    rows.row_bytes = row_bytes;
    OwnedWorld shallow(kWidth, kHeight, false);
    OwnedWorld deep(kWidth, kHeight, true);
    refhost::SampleRowsToWorld(rows, *shallow);
    refhost::SampleRowsToWorld(rows, *deep);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* s = &bytes[y * row_bytes + x * 4];
            // Compared by field name, since the world keeps alpha first while the rows keep it
            // last; a plain byte copy would fail here.
            const PF_Pixel8 p = Row<PF_Pixel8>(*shallow, y)[x];
            EXPECT_EQ(p.red, s[0]);
            EXPECT_EQ(p.green, s[1]);
            EXPECT_EQ(p.blue, s[2]);
            EXPECT_EQ(p.alpha, s[3]);
            const PF_Pixel16 q = Row<PF_Pixel16>(*deep, y)[x];
            EXPECT_EQ(q.red, refhost::Widen8(s[0]));
            EXPECT_EQ(q.alpha, refhost::Widen8(s[3]));
        }
    }
}

TEST(SampleRows, SixteenBitRowsMapToBothDepths) {
    const std::size_t row_bytes = kWidth * 3 * 2 + 4;  // RGB, padded
    std::vector<std::uint8_t> bytes(row_bytes * kHeight, 0);
    for (int y = 0; y < kHeight; ++y) {
        for (int i = 0; i < kWidth * 3; ++i) {
            // Reaches 2 x 20000 + 14 x 1234 = 57276: within 16 bits, yet well above 32768, so the
            // upper half of the range is covered too.
            const auto v = static_cast<std::uint16_t>(y * 20000 + i * 1234);
            // Copied bytewise in the machine's own byte order, as the buffer is an array of bytes
            // and not of 16-bit values.
            std::memcpy(&bytes[y * row_bytes + i * 2], &v, 2);
        }
    }
    refhost::SampleRows rows{bytes.data(), row_bytes, 3, 16};
    OwnedWorld shallow(kWidth, kHeight, false);
    OwnedWorld deep(kWidth, kHeight, true);
    refhost::SampleRowsToWorld(rows, *shallow);
    refhost::SampleRowsToWorld(rows, *deep);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint16_t green = 0;
            // Green is the second of three samples: for x = 2 it is sample 7, at byte 14 of the
            // row.
            std::memcpy(&green, &bytes[y * row_bytes + (x * 3 + 1) * 2], 2);
            EXPECT_EQ(Row<PF_Pixel8>(*shallow, y)[x].green, refhost::Narrow16(green));
            // File samples run to 65535 but a deep world's to 32768, so they have to be scaled and
            // not copied.
            EXPECT_EQ(Row<PF_Pixel16>(*deep, y)[x].green, refhost::FileToWorld16(green));
            EXPECT_EQ(Row<PF_Pixel8>(*shallow, y)[x].alpha, 255);  // no alpha: opaque
            EXPECT_EQ(Row<PF_Pixel16>(*deep, y)[x].alpha, 32768);
        }
    }
}

TEST(SampleRows, WorldToRgbaRowsIsExactAndLeavesThePaddingAlone) {
    std::size_t row_bytes = 0;
    const std::vector<std::uint8_t> bytes = PaddedRgba8(&row_bytes);
    refhost::SampleRows rows{bytes.data(), row_bytes, 4, 8};
    OwnedWorld world(kWidth, kHeight, false);
    refhost::SampleRowsToWorld(rows, *world);
    // Filled with the padding's value beforehand, so one comparison of the whole buffers checks
    // both the pixels and that the padding was not written.
    std::vector<std::uint8_t> back(bytes.size(), 0xEE);
    refhost::WorldToRgbaRows(*world, back.data(), row_bytes);
    EXPECT_EQ(back, bytes);

    // A 16-bit world gives 16-bit samples that come back to the same world.
    OwnedWorld deep(kWidth, kHeight, true);
    refhost::SampleRowsToWorld(rows, *deep);
    // Four samples of 2 bytes make 8 bytes a pixel, and these rows have no padding: 120 bytes in
    // all.
    std::vector<std::uint8_t> wide(kWidth * kHeight * 8);
    refhost::WorldToRgbaRows(*deep, wide.data(), kWidth * 8);
    OwnedWorld again(kWidth, kHeight, true);
    refhost::SampleRowsToWorld({wide.data(), kWidth * 8, 4, 16}, *again);
    for (int y = 0; y < kHeight; ++y) {
        // Row by row and only over the pixels, because a world's rows may be further apart than
        // their width.
        EXPECT_EQ(std::memcmp(Row<PF_Pixel16>(*deep, y), Row<PF_Pixel16>(*again, y),
                              kWidth * sizeof(PF_Pixel16)),
                  0);
    }
}

}  // namespace
