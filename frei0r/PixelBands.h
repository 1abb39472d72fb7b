// The host's RGBA8888 frames to and from the plugin's 8-bit worlds, split
// in row bands over the pixel threads in force (refhost PixelThreads): each
// row is converted by the same code whatever band it falls in, so the
// bytes do not depend on the thread count.
#ifndef VORLANT_FREI0R_PIXEL_BANDS_H
#define VORLANT_FREI0R_PIXEL_BANDS_H

#include <cstddef>
#include <cstdint>

#include "host/PF_World.h"

namespace vorlant_frei0r {

// Fills world from rows of width x 4 bytes, row_bytes apart.
void RgbaToWorld(const std::uint32_t* rows, std::size_t row_bytes, PF_EffectWorld& world);

// Writes world as rows of width x 4 bytes, row_bytes apart.
void WorldToRgba(const PF_EffectWorld& world, std::uint32_t* rows, std::size_t row_bytes);

}  // namespace vorlant_frei0r

#endif
