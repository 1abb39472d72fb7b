// Conversion between interleaved samples (image files, host programs' frame
// buffers) and the pixels of worlds, in one place for every host.
//
// Samples are interleaved, 8 bits (full scale 255) or 16 bits (full scale
// 65535, native byte order), in 1 (grey), 2 (grey, alpha), 3 (RGB) or 4
// (RGBA) channels, straight alpha. Worlds hold ARGB pixels, 8 bits (255) or
// 16 bits (32768). Every mapping rounds to nearest; 16-bit world -> 16-bit
// samples -> 16-bit world is exact, and 8-bit samples <-> 8-bit world copy
// the bytes unchanged.
//
// Nothing here allocates except WorldToSamples; the functions on raw rows
// read and write only the rows they are given, and are safe to call from
// several threads on different memory.
#ifndef VORLANT_REFHOST_CONVERT_PIXEL_CONVERT_H
#define VORLANT_REFHOST_CONVERT_PIXEL_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/PF_World.h"

namespace refhost {

// A 16-bit sample (0..65535) as a 16-bit world channel (0..32768).
inline std::uint16_t FileToWorld16(std::uint16_t v) {
    return static_cast<std::uint16_t>((std::uint32_t{v} * 32768u * 2u + 65535u) / 131070u);
}

// A 16-bit world channel as a 16-bit sample; values above full scale (which
// no well-formed world holds) are written as full scale.
inline std::uint16_t WorldToFile16(std::uint16_t v) {
    const std::uint32_t c = v > 32768u ? 32768u : v;
    return static_cast<std::uint16_t>((c * 65535u * 2u + 32768u) / 65536u);
}

// An 8-bit sample or channel as a 16-bit world channel (v x 32768 / 255,
// rounded; never a tie, 255 being odd).
inline std::uint16_t Widen8(std::uint8_t v) {
    return static_cast<std::uint16_t>((std::uint32_t{v} * 32768u * 2u + 255u) / 510u);
}

// A 16-bit sample as an 8-bit world channel (v x 255 / 65535, rounded).
inline std::uint8_t Narrow16(std::uint16_t v) {
    return static_cast<std::uint8_t>((std::uint32_t{v} * 255u * 2u + 65535u) / 131070u);
}

// Rows of interleaved samples in memory the caller owns: row r starts at
// data + r x row_bytes. The rows must hold the world's width of pixels.
struct SampleRows {
    const void* data = nullptr;
    std::size_t row_bytes = 0;
    int channels = 4;  // 1 to 4
    int bits = 8;      // 8 or 16
};

// Fills world (either depth) from rows of samples covering its width and
// height: grey is spread to red, green and blue; samples without alpha give
// opaque pixels.
void SampleRowsToWorld(const SampleRows& rows, PF_EffectWorld& world);

// Writes the world's pixels as 4-channel RGBA samples at the world's depth
// (8-bit worlds give 8-bit samples, 16-bit worlds 16-bit samples) into rows
// row_bytes apart, each at least width x 4 samples long.
void WorldToRgbaRows(const PF_EffectWorld& world, void* data, std::size_t row_bytes);

// Interleaved samples of one image, packed rows, owned by the object.
struct SampleImage {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 to 4
    int bits = 8;      // 8 or 16
    std::vector<std::uint8_t> bytes;  // width x height x channels samples, packed rows

    std::size_t SampleCount() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
               static_cast<std::size_t>(channels);
    }
};

// Turns premultiplied samples (2 or 4 channels, alpha last) into straight
// ones: colour x full scale / alpha, rounded, clamped to full scale; colour
// under zero alpha becomes 0.
void UnpremultiplySamples(SampleImage& image);

// Fills world (already of the image's size, either depth) from the samples,
// as SampleRowsToWorld does.
void SamplesToWorld(const SampleImage& image, PF_EffectWorld& world);

// The world's pixels as 4-channel RGBA samples at the world's depth.
SampleImage WorldToSamples(const PF_EffectWorld& world);

}  // namespace refhost

#endif
