// Half and float images in a tool whose worlds hold 8 or 16 bits.
//
// Floating-point files (OpenEXR, half or float TIFF) are read as 16-bit
// samples: straight colour (associated alpha divided out first), each value
// clamped to 0-1 (NaN read as 0) and scaled by 65535, rounded; from there
// they map to worlds as 16-bit files do (PixelConvert.h). Values above 1,
// which such files may hold, are lost to the clamp: worlds have no room for
// them.
//
// OpenEXR files are written as half floats with associated alpha, as the
// format defines: colour is multiplied by alpha on the way out, so other
// programs read the file as it is meant; reading it back divides it out.
//
// Pure functions on memory; safe from any thread.
#ifndef VORLANT_TOOL_IO_FLOAT_SAMPLES_H
#define VORLANT_TOOL_IO_FLOAT_SAMPLES_H

#include <cstdint>
#include <vector>

#include "refhost/convert/PixelConvert.h"

namespace vorlant {

// One value as a 16-bit file sample: clamped to 0-1, NaN as 0, x 65535,
// rounded.
std::uint16_t FloatToSample16(float v);

// Fills image (width, height and channels already set) with 16-bit samples
// from floats, which hold width x height x channels values. When associated,
// the last channel of a 2- or 4-channel image is alpha and the colour
// channels hold colour x alpha: they are divided by alpha before the clamp
// (0 where alpha is 0 or below). Returns whether a value above 1 was clamped
// (a colour above white, as OpenEXR files may hold; alpha above 1 too).
bool FloatsToSamples16(const std::vector<float>& floats, bool associated, refhost::SampleImage& image);

// The samples (8 or 16 bits, straight alpha) as values from 0 to 1, colour
// multiplied by alpha in a 2- or 4-channel image.
std::vector<float> AssociatedFloats(const refhost::SampleImage& image);

}  // namespace vorlant

#endif
