// A contact sheet: frames across a clip, shrunk and laid out in a grid on a
// dark grey ground, so a whole render can be judged from one picture.
#ifndef VORLANT_TOOL_DEMO_CONTACT_SHEET_H
#define VORLANT_TOOL_DEMO_CONTACT_SHEET_H

#include <string>
#include <vector>

#include "refhost/convert/PixelConvert.h"

namespace vorlant {

// The frames (8-bit RGBA, all of one size), each shrunk by `shrink` (box
// average, weighted by alpha, over the ground) and placed row by row,
// `columns` to a row, with a 2-pixel gutter. Returns an opaque 8-bit RGBA
// image. When labels are given (one per frame, e.g. its frame number), each
// is drawn in the top left corner of its tile on a dark box, so that it
// reads on bright frames too.
refhost::SampleImage MakeContactSheet(const std::vector<refhost::SampleImage>& frames, int columns,
                                      int shrink, const std::vector<std::string>& labels = {});

// Which of `count` frames a sheet of `cells` shows: evenly spread, first and
// last included.
std::vector<int> SheetFrames(int count, int cells);

}  // namespace vorlant

#endif
