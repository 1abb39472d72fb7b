/*
 * Describes sample images and worlds in one common form, so that one loop can walk either.
 * OfSamples and OfWorld copy no pixels, only work out steps and offsets, so the memory must
 * outlive the view. FillFull is such a loop.
 */
#include "vorlant/io/VideoPixelScales.h"

#include "refhost/world/World.h"

namespace vorlant {

InterleavedPixels OfSamples(const refhost::SampleImage& image) {
    InterleavedPixels p;
    p.data = const_cast<std::uint8_t*>(image.bytes.data());
    const std::size_t sample = image.bits == 8 ? 1u : 2u;
    p.pixel_bytes = static_cast<std::size_t>(image.channels) * sample;
    p.row_bytes = static_cast<std::size_t>(image.width) * p.pixel_bytes;
    p.width = image.width;
    p.height = image.height;
    // 16-bit RGB gets offsets 0, 2, 4 and -1, with 6 bytes per pixel.
    for (int c = 0; c < 4; ++c) p.at[c] = c < image.channels ? c * static_cast<int>(sample) : -1;
    p.scale = image.bits == 8 ? ChannelScale::k8 : ChannelScale::k16;
    return p;
}

// Worlds hold A, R, G, B.
InterleavedPixels OfWorld(const PF_EffectWorld& world) {
    InterleavedPixels p;
    p.data = static_cast<std::uint8_t*>(world.data);
    p.row_bytes = static_cast<std::size_t>(world.rowbytes);
    p.width = world.width;
    p.height = world.height;
    const bool deep = refhost::IsDeep(world);
    const int sample = deep ? 2 : 1;
    p.pixel_bytes = static_cast<std::size_t>(4 * sample);
    // In a 16-bit world red is at byte 2, green at 4, blue at 6 and alpha at 0.
    p.at[0] = sample;
    p.at[1] = 2 * sample;
    p.at[2] = 3 * sample;
    p.at[3] = 0;
    p.scale = deep ? ChannelScale::kWorld16 : ChannelScale::k8;
    return p;
}

// The channel must exist in out, as an offset of -1 would point before the pixel.
void FillFull(const InterleavedPixels& out, int channel) {
    const std::size_t width = static_cast<std::size_t>(out.width);
    for (int y = 0; y < out.height; ++y) {
        std::uint8_t* o = out.data + static_cast<std::size_t>(y) * out.row_bytes + out.at[channel];
        for (std::size_t x = 0; x < width; ++x, o += out.pixel_bytes) {
            switch (out.scale) {
            case ChannelScale::k8: *o = 255; break;
            case ChannelScale::k16: StoreChannel<ChannelScale::k16>(o, 65535u); break;
            // Takes 65535, not 32768, because StoreChannel converts from the sample scale.
            case ChannelScale::kWorld16: StoreChannel<ChannelScale::kWorld16>(o, 65535u); break;
            }
        }
    }
}

}  // namespace vorlant
