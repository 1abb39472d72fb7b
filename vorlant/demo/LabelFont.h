// Labels drawn into pictures the demo makes: a 5x7 pixel font of capital
// letters, digits and a few signs (lower case is drawn as upper case; any
// other character as a blank), one pixel between glyphs.
#ifndef VORLANT_TOOL_DEMO_LABEL_FONT_H
#define VORLANT_TOOL_DEMO_LABEL_FONT_H

#include <cstdint>
#include <string>

#include "refhost/convert/PixelConvert.h"

namespace vorlant {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1;

// The width in pixels that DrawLabel takes for text.
int LabelWidth(const std::string& text);

// Draws text into image (8-bit, 3 or 4 channels) with its top left corner at
// (left, top), in grey level `level`, opaque. Pixels outside the image are
// skipped.
void DrawLabel(refhost::SampleImage& image, int left, int top, const std::string& text,
               std::uint8_t level);

}  // namespace vorlant

#endif
