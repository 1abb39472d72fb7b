// Pictures that view memory someone else owns (a world's rows, samples,
// working planes) without owning or copying it, for the scaler to read from
// or write into. A view is valid while the memory is.
#ifndef VORLANT_TOOL_IO_VIDEO_FRAME_VIEWS_H
#define VORLANT_TOOL_IO_VIDEO_FRAME_VIEWS_H

#include <cstddef>
#include <cstdint>

#include "host/PF_World.h"
#include "refhost/convert/PixelConvert.h"
#include "vorlant/io/LibAvHandles.h"

namespace vorlant {

// One packed plane of `bytes` bytes at data, rows row_bytes apart, as a
// picture of this format and size; nullptr when out of memory.
LibAvFrame ViewRows(std::uint8_t* data, std::size_t bytes, std::size_t row_bytes, int width,
                    int height, AVPixelFormat format);

// The samples' packed rows, and a world's rows, as a picture of format.
LibAvFrame ViewSamples(const refhost::SampleImage& image, AVPixelFormat format);
LibAvFrame ViewWorld(const PF_EffectWorld& world, AVPixelFormat format);

}  // namespace vorlant

#endif
