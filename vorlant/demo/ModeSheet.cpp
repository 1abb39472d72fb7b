/*
 * Shrinks each block's two frames into one strip, sizes the sheet from the strips and the title,
 * then paints title, labels and strips onto a flat grey canvas. Measuring has to finish before
 * drawing, because the pixel buffer is filled once at its final size. The first strip sets the
 * cell size for the whole grid, so the blocks' frames must match in size.
 */
#include "vorlant/demo/ModeSheet.h"

#include <algorithm>

#include "vorlant/demo/ContactSheet.h"
#include "vorlant/demo/LabelFont.h"

namespace vorlant {
namespace {

constexpr int kMargin = 6;        // around the sheet and between blocks
constexpr int kLabelHeight = 11;  // a line of text and the space under it
constexpr std::uint8_t kGround = 24;
constexpr std::uint8_t kText = 225;

// Copies the colour of src (RGBA) into dst (RGB) at (left, top).
void Place(refhost::SampleImage& dst, const refhost::SampleImage& src, int left, int top) {
    for (int y = 0; y < src.height; ++y) {
        for (int x = 0; x < src.width; ++x) {
            // Source pixels are 4 bytes and target pixels 3, so alpha is dropped, not blended.
            // Nothing is clipped: src must fit inside dst at this offset.
            const std::uint8_t* s = &src.bytes[(static_cast<std::size_t>(y) * src.width + x) * 4];
            std::uint8_t* d =
                &dst.bytes[(static_cast<std::size_t>(top + y) * dst.width + left + x) * 3];
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

}  // namespace

refhost::SampleImage MakeModeSheet(const std::string& title, const std::vector<SheetBlock>& blocks,
                          int per_row, int shrink) {
    refhost::SampleImage sheet;
    sheet.channels = 3;
    sheet.bits = 8;
    if (blocks.empty() || per_row <= 0 || shrink <= 0) return sheet;
    std::vector<refhost::SampleImage> pairs;
    for (const SheetBlock& block : blocks) {
        pairs.push_back(MakeContactSheet({block.opaque, block.alpha}, 2, shrink));
    }
    const int block_w = pairs.front().width;
    const int block_h = kLabelHeight + pairs.front().height;
    // With fewer blocks than per_row the sheet has no empty columns. The row count rounds up: 7
    // blocks at 3 to a row give (7 + 2) / 3 = 3.
    const int cols = std::min<int>(per_row, static_cast<int>(blocks.size()));
    const int rows = (static_cast<int>(blocks.size()) + cols - 1) / cols;
    std::vector<std::string> lines;
    // For "A\nB" this takes "A" from 0 and "B" from 2, then start is 4 and the loop ends. An empty
    // title still yields one blank line.
    for (std::size_t start = 0; start <= title.size();) {
        const std::size_t end = std::min(title.find('\n', start), title.size());
        lines.push_back(title.substr(start, end - start));
        start = end + 1;
    }
    int widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, LabelWidth(line));
    const int head = static_cast<int>(lines.size()) * kLabelHeight;
    // A title wider than the grid widens the sheet.
    sheet.width = std::max(cols * block_w + (cols + 1) * kMargin, widest + 2 * kMargin);
    sheet.height = kMargin + head + rows * (block_h + kMargin);
    sheet.bytes.assign(sheet.SampleCount(), kGround);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        DrawLabel(sheet, kMargin, kMargin + static_cast<int>(i) * kLabelHeight, lines[i], kText);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const int left = kMargin + static_cast<int>(i % cols) * (block_w + kMargin);
        const int top = kMargin + head + static_cast<int>(i / cols) * (block_h + kMargin);
        DrawLabel(sheet, left + 2, top + 2, blocks[i].label, kText);
        Place(sheet, pairs[i], left, top + kLabelHeight);
    }
    return sheet;
}

}  // namespace vorlant
