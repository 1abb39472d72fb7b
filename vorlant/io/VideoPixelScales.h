// The tool's side of a conversion between pictures and pixels: interleaved
// pixels of worlds (ARGB, 8 bits, or 16 bits of full scale 32768) and of
// 4- or 3-channel samples (RGBA or RGB, 8 or 16 bits of 65535), in memory
// someone else owns, with the three scales a channel is stored at and the
// exact rescale between full scales.
#ifndef VORLANT_TOOL_IO_VIDEO_PIXEL_SCALES_H
#define VORLANT_TOOL_IO_VIDEO_PIXEL_SCALES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/PF_World.h"
#include "refhost/convert/PixelConvert.h"

namespace vorlant {

// v of in_max as out_max, rounded to nearest.
inline std::uint32_t Rescale(std::uint32_t v, std::uint32_t in_max, std::uint32_t out_max) {
    if (in_max == out_max) return v;
    return static_cast<std::uint32_t>((std::uint64_t{v} * out_max * 2u + in_max) /
                                      (std::uint64_t{in_max} * 2u));
}

// How the interleaved pixels on the tool's side store a channel: 8 bits of
// full scale 255, 16 bits of 65535 (samples) or 16 bits of 32768 (worlds).
// A 16-bit world channel is always taken as a 16-bit sample converted with
// FileToWorld16 and WorldToFile16, so a world holds exactly what the samples
// converted into it would.
enum class ChannelScale { k8, k16, kWorld16 };

// Interleaved pixels in memory someone else owns: channel c (red, green,
// blue, alpha) of pixel x of row y at data + y x row_bytes + x x pixel_bytes
// + at[c]; at[3] is -1 when there is no alpha.
struct InterleavedPixels {
    std::uint8_t* data = nullptr;
    std::size_t row_bytes = 0;
    int width = 0;
    int height = 0;
    std::size_t pixel_bytes = 0;
    int at[4] = {0, 0, 0, -1};
    ChannelScale scale = ChannelScale::k8;
};

// The samples of image (RGBA or RGB, 8 or 16 bits) and the pixels of a
// world (A, R, G, B), as interleaved pixels.
InterleavedPixels OfSamples(const refhost::SampleImage& image);
InterleavedPixels OfWorld(const PF_EffectWorld& world);

// The full scale of the samples a channel at scale S is read and written
// as: a 16-bit world's channel goes through its 16-bit sample.
template <ChannelScale S>
constexpr std::uint32_t kFullScale = S == ChannelScale::k8 ? 255u : 65535u;

// A sample (0 to kFullScale<S>) stored into the channel at p, and loaded
// back from it.
template <ChannelScale S>
inline void StoreChannel(std::uint8_t* p, std::uint32_t sample) {
    if constexpr (S == ChannelScale::k8) {
        *p = static_cast<std::uint8_t>(sample);
    } else {
        const std::uint16_t w = S == ChannelScale::kWorld16
                                    ? refhost::FileToWorld16(static_cast<std::uint16_t>(sample))
                                    : static_cast<std::uint16_t>(sample);
        std::memcpy(p, &w, 2);
    }
}

template <ChannelScale S>
inline std::uint32_t LoadChannel(const std::uint8_t* p) {
    if constexpr (S == ChannelScale::k8) {
        return *p;
    } else {
        std::uint16_t w;
        std::memcpy(&w, p, 2);
        return S == ChannelScale::kWorld16 ? refhost::WorldToFile16(w) : w;
    }
}

// Sets channel `channel` of every pixel to full scale.
void FillFull(const InterleavedPixels& out, int channel);

}  // namespace vorlant

#endif
