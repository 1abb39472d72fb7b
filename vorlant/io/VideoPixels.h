// Conversion between decoded or encoded pictures (AVFrame, any pixel format
// the codecs use) and the tool's pixels: worlds (ARGB, 8 bits or 16 bits of
// full scale 32768) and 4-channel straight-alpha RGBA samples of 8 or 16
// bits (VideoPixelScales.h). YUV goes through swscale's threaded scaler
// (VideoScaler.h) with the matrix and range ColourPolicy.h decides: by way
// of RGB planes in one reused buffer and one exact pass to or from the world
// (VideoPlanes.h), or, from an 8-bit world, straight from its ARGB rows. RGB
// pictures and the alpha planes of YUV ones are copied and rescaled exactly
// (VideoExactChannels.h), so that full scale is full scale and zero is zero
// at every depth. Reading is in VideoPixelsRead.cpp, writing in
// VideoPixelsWrite.cpp.
#ifndef VORLANT_TOOL_IO_VIDEO_PIXELS_H
#define VORLANT_TOOL_IO_VIDEO_PIXELS_H

#include "host/PF_World.h"
#include "refhost/convert/PixelConvert.h"
#include "vorlant/io/ColourPolicy.h"
#include "vorlant/io/VideoScaler.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace vorlant {

// Fills world (of the picture's size, either depth; every pixel is written)
// from a decoded picture read with colour (InputColour). scratch is working
// memory the caller keeps from frame to frame (16-bit worlds go through it).
// Returns false when the picture's format cannot be converted.
bool PictureToWorld(const AVFrame& picture, const ColourTags& colour, PF_EffectWorld& world,
                    Scaler& scaler, refhost::SampleImage& scratch);

// Fills an allocated, writable picture (its format set, the world's size)
// from the world's pixels, written with colour (OutputColour); a format
// without alpha drops it (the caller flattens first where alpha matters).
// scratch as above. Returns false when the format cannot be converted.
bool WorldToPicture(const PF_EffectWorld& world, const ColourTags& colour, AVFrame& picture,
                    Scaler& scaler, refhost::SampleImage& scratch);

// Fills an allocated, writable picture (its format and size set) from
// 4-channel samples (RGBA) or 3-channel ones (RGB, no alpha), written with
// colour (OutputColour). Returns false when the format cannot be converted.
bool SamplesToPicture(const refhost::SampleImage& image, const ColourTags& colour, AVFrame& picture,
                      Scaler& scaler);

}  // namespace vorlant

#endif
