// The picture of every Transfer mode at once: for each mode a block of two
// frames of the same subject side by side, the effect on opaque footage
// (left) and on a layer with alpha over a background (right), with the
// mode's name above them, blocks laid out in rows under a title (its lines
// split at '\n').
#ifndef VORLANT_TOOL_DEMO_MODE_SHEET_H
#define VORLANT_TOOL_DEMO_MODE_SHEET_H

#include <string>
#include <vector>

#include "refhost/convert/PixelConvert.h"

namespace vorlant {

struct SheetBlock {
    std::string label;
    refhost::SampleImage opaque;  // 8-bit RGBA frames, all blocks' of one size
    refhost::SampleImage alpha;
};

// The sheet: `per_row` blocks to a row, each frame shrunk by `shrink` (see
// MakeContactSheet). Returns an opaque 8-bit RGB image; an empty one (0x0)
// when there are no blocks.
refhost::SampleImage MakeModeSheet(const std::string& title, const std::vector<SheetBlock>& blocks,
                          int per_row, int shrink);

}  // namespace vorlant

#endif
