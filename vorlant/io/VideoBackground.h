// Frames made ready for an encoder that cannot take them as they are: a
// codec without alpha gets them composited onto a background colour, and
// one whose chroma needs even sides gets an odd side padded with it.
#ifndef VORLANT_TOOL_IO_VIDEO_BACKGROUND_H
#define VORLANT_TOOL_IO_VIDEO_BACKGROUND_H

#include <array>
#include <cstdint>

#include "host/PF_World.h"
#include "refhost/convert/PixelConvert.h"

namespace vorlant {

// True when every pixel's alpha is full scale (either depth).
bool Opaque(const PF_EffectWorld& world);

// The frame in (4-channel RGBA samples, 8 or 16 bits) as the encoder takes
// it, into out: at width x height (the part beyond in is the background),
// and, unless keep_alpha, composited onto the background: straight alpha,
// each colour c x a + bg x (1 - a), rounded, as 3-channel samples.
// background is red, green, blue at 8 bits.
void Flatten(const refhost::SampleImage& in, int width, int height, bool keep_alpha,
             const std::array<std::uint8_t, 3>& background, refhost::SampleImage& out);

// The world's pixels through Flatten into out; samples is working memory
// the caller keeps from frame to frame (the world as RGBA samples).
void FlattenWorld(const PF_EffectWorld& world, int width, int height, bool keep_alpha,
                  const std::array<std::uint8_t, 3>& background, refhost::SampleImage& samples,
                  refhost::SampleImage& out);

}  // namespace vorlant

#endif
