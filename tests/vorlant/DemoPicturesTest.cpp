// The demo's picture of every Transfer mode: its labels and its layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlant/demo/LabelFont.h"
#include "vorlant/demo/ModeSheet.h"

namespace {

using refhost::SampleImage;

refhost::SampleImage Flat(int width, int height, int channels, std::uint8_t level) {
    refhost::SampleImage image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.bits = 8;
    image.bytes.assign(image.SampleCount(), level);
    return image;
}

// The columns of row y of image that hold `level` in their first channel, as
// a string of '#' and '.'.
std::string Row(const refhost::SampleImage& image, int y, std::uint8_t level) {
    std::string row;
    for (int x = 0; x < image.width; ++x) {
        row += image.bytes[(static_cast<std::size_t>(y) * image.width + x) * image.channels] == level
                   ? '#'
                   : '.';
    }
    return row;
}

TEST(LabelFont, DrawsGlyphsInsideTheImageOnly) {
    EXPECT_EQ(vorlant::LabelWidth(""), 0);
    EXPECT_EQ(vorlant::LabelWidth("A"), 5);
    EXPECT_EQ(vorlant::LabelWidth("AB"), 11);

    refhost::SampleImage image = Flat(13, 9, 4, 0);
    vorlant::DrawLabel(image, 1, 1, "t-", 200);  // lower case drawn as upper case
    EXPECT_EQ(Row(image, 0, 200), ".............");
    EXPECT_EQ(Row(image, 1, 200), ".#####.......");  // the bar of the T
    EXPECT_EQ(Row(image, 2, 200), "...#.........");
    EXPECT_EQ(Row(image, 4, 200), "...#...#####.");  // the stem and the hyphen
    EXPECT_EQ(Row(image, 7, 200), "...#.........");
    EXPECT_EQ(Row(image, 8, 200), ".............");
    EXPECT_EQ(image.bytes[(1 * 13 + 1) * 4 + 3], 255);  // drawn pixels are opaque

    // Partly outside: clipped, never written past the image.
    refhost::SampleImage small = Flat(3, 3, 3, 0);
    vorlant::DrawLabel(small, -2, -3, "W", 200);
    vorlant::DrawLabel(small, 2, 2, "W?", 200);  // an unknown sign is a blank
    EXPECT_EQ(small.bytes.size(), 27u);
    EXPECT_EQ(Row(small, 2, 200), "#.#");  // the bottom of the first W, the top of the second
}

TEST(ModeSheet, LaysOutBlocksInRowsUnderTheTitle) {
    // Frames of 8x4 shrunk by 2: each block is two 4x2 cells with 2-pixel
    // gutters, 14x6, under an 11-pixel label line.
    std::vector<vorlant::SheetBlock> blocks;
    for (int i = 0; i < 5; ++i) {
        blocks.push_back({"M" + std::to_string(i), Flat(8, 4, 4, 255), Flat(8, 4, 4, 255)});
    }
    struct Case {
        const char* title;
        int per_row;
        int width, height;
    };
    const Case cases[] = {
        {"T", 2, 6 + 2 * (14 + 6), 6 + 11 + 3 * (17 + 6)},
        {"T", 5, 6 + 5 * (14 + 6), 6 + 11 + 1 * (17 + 6)},
        {"T\nSECOND LINE", 5, 6 + 5 * (14 + 6), 6 + 22 + 1 * (17 + 6)},
        // A title wider than the blocks widens the sheet.
        {"A TITLE OF MANY LETTERS", 1, 6 + vorlant::LabelWidth("A TITLE OF MANY LETTERS") + 6,
         6 + 11 + 5 * (17 + 6)},
    };
    for (const Case& c : cases) {
        const refhost::SampleImage sheet = vorlant::MakeModeSheet(c.title, blocks, c.per_row, 2);
        EXPECT_EQ(sheet.channels, 3);
        EXPECT_EQ(sheet.width, c.width) << c.title << ", " << c.per_row << " to a row";
        EXPECT_EQ(sheet.height, c.height) << c.title << ", " << c.per_row << " to a row";
        EXPECT_EQ(sheet.bytes.size(), sheet.SampleCount());
    }
    // The white frames land in their cells: block 1 of a two-column sheet,
    // its left cell from x = 6 + 20 + 2, y = 6 + 11 + 11 + 2.
    const refhost::SampleImage sheet = vorlant::MakeModeSheet("T", blocks, 2, 2);
    EXPECT_EQ(Row(sheet, 6 + 11 + 11 + 2, 255).substr(26, 14), "..####..####..");
    EXPECT_EQ(vorlant::MakeModeSheet("T", {}, 2, 2).width, 0);
}

}  // namespace
