// RGB as three planes for the scaler (GBRP or GBRP16LE: green, blue, red),
// each width x height packed, of 8 or 16 bits, and the exact passes between
// them and a world. Planar rather than interleaved: swscale's YUV to packed
// RGB with exact rounding and full chroma runs about four times slower than
// to planes, and its packed 16-bit RGB looks up the format's byte order at
// every pixel; the values are the same.
#ifndef VORLANT_TOOL_IO_VIDEO_PLANES_H
#define VORLANT_TOOL_IO_VIDEO_PLANES_H

#include "host/PF_World.h"
#include "refhost/convert/PixelConvert.h"
#include "vorlant/io/LibAvHandles.h"

namespace vorlant {

// The planes in scratch's bytes (resized), as a picture; nullptr when out
// of memory.
LibAvFrame ViewPlanes(refhost::SampleImage& scratch, int width, int height, int bits);

// The 8-bit planes into an 8-bit world, opaque: bytes moved as they are.
void PlanesToWorld8(const AVFrame& planes, PF_EffectWorld& world);

// The 16-bit planes into a 16-bit world, opaque: one exact pass.
void PlanesToWorld16(const AVFrame& planes, PF_EffectWorld& world);

// A 16-bit world's colours into 16-bit planes: one exact pass.
void World16ToPlanes(const PF_EffectWorld& world, const AVFrame& planes);

}  // namespace vorlant

#endif
