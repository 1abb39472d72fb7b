/*
 * Lays shrunken frames out in a grid and returns them as one opaque picture. SheetFrames picks
 * which frames of a clip to show, and MakeContactSheet takes the images themselves. The first
 * frame fixes the tile size, the sheet is filled with the ground colour, and each tile is then
 * averaged down and written over it. A label goes on last, over the finished tile.
 */
#include "vorlant/demo/ContactSheet.h"

#include <algorithm>

#include "vorlant/demo/LabelFont.h"

namespace vorlant {
namespace {

constexpr int kGutter = 2;
constexpr std::uint32_t kGround = 40;  // grey level of the ground and gutters

}  // namespace

std::vector<int> SheetFrames(int count, int cells) {
    std::vector<int> picked;
    if (count <= 0 || cells <= 0) return picked;
    // Handled apart because cells - 1 is the divisor below.
    if (cells == 1 || count == 1) return {0};
    for (int i = 0; i < cells; ++i) {
        // Ten frames in 4 cells give 0, 3, 6 and 9. Three frames in 5 cells give 0, 0, 1, 1, 2,
        // and the test below drops the repeats, so the result can be shorter than cells. The
        // product is taken in long long to keep it from overflowing.
        const int k = static_cast<int>(static_cast<long long>(i) * (count - 1) / (cells - 1));
        if (picked.empty() || picked.back() != k) picked.push_back(k);
    }
    return picked;
}

refhost::SampleImage MakeContactSheet(const std::vector<refhost::SampleImage>& frames, int columns,
                                      int shrink, const std::vector<std::string>& labels) {
    refhost::SampleImage sheet;
    sheet.channels = 4;
    sheet.bits = 8;
    if (frames.empty() || columns <= 0 || shrink <= 0) return sheet;
    // Division drops a remainder: a width of 101 shrunk by 4 gives 25 and leaves out the last
    // source column. A tile is at least one pixel, even when shrink exceeds the frame.
    const int cell_w = std::max(1, frames.front().width / shrink);
    const int cell_h = std::max(1, frames.front().height / shrink);
    const int cols = std::min<int>(columns, static_cast<int>(frames.size()));
    // Rounds up, so 7 frames in 3 columns take 3 rows.
    const int rows = (static_cast<int>(frames.size()) + cols - 1) / cols;
    sheet.width = cols * cell_w + (cols + 1) * kGutter;
    sheet.height = rows * cell_h + (rows + 1) * kGutter;
    sheet.bytes.assign(sheet.SampleCount(), static_cast<std::uint8_t>(kGround));
    // The fill above also set alpha to the grey level; this makes the sheet opaque.
    for (std::size_t i = 3; i < sheet.bytes.size(); i += 4) sheet.bytes[i] = 255;

    for (std::size_t f = 0; f < frames.size(); ++f) {
        const refhost::SampleImage& frame = frames[f];
        const int left = kGutter + static_cast<int>(f % cols) * (cell_w + kGutter);
        const int top = kGutter + static_cast<int>(f / cols) * (cell_h + kGutter);
        for (int y = 0; y < cell_h; ++y) {
            for (int x = 0; x < cell_w; ++x) {
                // Each source pixel over the ground, then averaged.
                std::uint32_t sum[3] = {0, 0, 0};
                std::uint32_t n = 0;
                // The block is clipped to this frame's own size, so n counts only the pixels that
                // exist.
                for (int sy = y * shrink; sy < std::min(frame.height, (y + 1) * shrink); ++sy) {
                    for (int sx = x * shrink; sx < std::min(frame.width, (x + 1) * shrink); ++sx) {
                        const std::uint8_t* p =
                            &frame.bytes[(static_cast<std::size_t>(sy) * frame.width + sx) * 4];
                        const std::uint32_t a = p[3];
                        for (int c = 0; c < 3; ++c) {
                            // Adding 127 rounds to nearest: 200 at alpha 128 over 40 gives 30680 /
                            // 255, stored as 120.
                            sum[c] += (p[c] * a + kGround * (255u - a) + 127u) / 255u;
                        }
                        ++n;
                    }
                }
                std::uint8_t* out =
                    &sheet.bytes[(static_cast<std::size_t>(top + y) * sheet.width + left + x) * 4];
                // With no source pixels the ground shows through, and the division by n is
                // avoided.
                for (int c = 0; c < 3 && n > 0; ++c) {
                    out[c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
                }
            }
        }
        // labels may be shorter than frames; the remaining tiles stay unlabelled.
        if (f < labels.size() && !labels[f].empty()) {
            // A box one pixel wider than the text on every side, clipped to
            // the tile.
            const int box_w = std::min(cell_w, LabelWidth(labels[f]) + 1);
            const int box_h = std::min(cell_h, kGlyphHeight + 2);
            for (int y = 0; y < box_h; ++y) {
                for (int x = 0; x < box_w; ++x) {
                    std::uint8_t* out = &sheet.bytes[(static_cast<std::size_t>(top + y) * sheet.width +
                                                      left + x) * 4];
                    out[0] = out[1] = out[2] = 0;
                }
            }
            DrawLabel(sheet, left + 1, top + 1, labels[f], 230);
        }
    }
    return sheet;
}

}  // namespace vorlant
