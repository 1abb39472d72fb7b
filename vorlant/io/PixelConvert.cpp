/*
 * Converts between packed, interleaved file samples of 8 or 16 bits and the pixel rows of a
 * PF_EffectWorld, in both directions, and divides premultiplied colour by its alpha in place. The
 * depths of image and world are looked at once per call, which picks a template instance for the
 * whole picture. Convert moves colour and alpha across independently, so premultiplied samples
 * have to go through UnpremultiplySamples before SamplesToWorld if the world is to hold straight
 * colour. The way back yields four channels, red first and alpha last, at the world's own depth.
 */
#include "vorlant/io/PixelConvert.h"

#include <algorithm>
#include <cstring>

#include "refhost/world/World.h"

namespace vorlant {
namespace {

// The index counts samples, not bytes. Copying with memcpy lets a 16-bit sample be read from a
// byte buffer without alignment or aliasing trouble, in the machine's byte order.
template <typename Sample>
Sample ReadSample(const SampleImage& image, std::size_t index) {
    Sample s;
    std::memcpy(&s, image.bytes.data() + index * sizeof(Sample), sizeof(Sample));
    return s;
}

// Converts one sample to the world's channel type.
template <typename Sample, typename Channel>
Channel ToChannel(Sample v) {
    if constexpr (sizeof(Sample) == 1 && sizeof(Channel) == 1) {
        return v;
    } else if constexpr (sizeof(Sample) == 1) {
        return Widen8(v);
    } else if constexpr (sizeof(Channel) == 1) {
        return Narrow16(v);
    } else {
        // Both sides are 16 bits wide but differ in scale: full is 65535 in a file and
        // PF_MAX_CHAN16 (32768) in a world, so a plain copy would be wrong.
        return FileToWorld16(v);
    }
}

// The loops run over the world's size, so the image must be at least as wide and as high, or the
// reads pass its end.
template <typename Sample, typename Pixel>
void Convert(const SampleImage& image, PF_EffectWorld& world) {
    using Channel = decltype(Pixel{}.alpha);
    const auto opaque = static_cast<Channel>(sizeof(Channel) == 1 ? PF_MAX_CHAN8 : PF_MAX_CHAN16);
    const auto channels = static_cast<std::size_t>(image.channels);
    for (A_long y = 0; y < world.height; ++y) {
        Pixel* row = refhost::Row<Pixel>(world, y);
        // Image rows are packed without padding, so a row's start follows from image.width; the
        // world's rows are found through Row instead.
        std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) *
                        channels;
        for (A_long x = 0; x < world.width; ++x, i += channels) {
            Pixel& p = row[x];
            const Channel first = ToChannel<Sample, Channel>(ReadSample<Sample>(image, i));
            switch (image.channels) {
                case 1:
                case 2:
                    p.red = p.green = p.blue = first;
                    p.alpha = image.channels == 2
                                  ? ToChannel<Sample, Channel>(ReadSample<Sample>(image, i + 1))
                                  : opaque;
                    break;
                default:
                    p.red = first;
                    p.green = ToChannel<Sample, Channel>(ReadSample<Sample>(image, i + 1));
                    p.blue = ToChannel<Sample, Channel>(ReadSample<Sample>(image, i + 2));
                    p.alpha = image.channels == 4
                                  ? ToChannel<Sample, Channel>(ReadSample<Sample>(image, i + 3))
                                  : opaque;
                    break;
            }
        }
    }
}

template <typename Sample>
void Unpremultiply(SampleImage& image) {
    const std::uint64_t full = sizeof(Sample) == 1 ? 255u : 65535u;
    const auto channels = static_cast<std::size_t>(image.channels);
    for (std::size_t i = 0; i < image.SampleCount(); i += channels) {
        const std::uint64_t alpha = ReadSample<Sample>(image, i + channels - 1);
        for (std::size_t c = 0; c + 1 < channels; ++c) {
            const std::uint64_t v = ReadSample<Sample>(image, i + c);
            // Rounds v * full / alpha to nearest by doubling both sides: at 8 bits, v 64 with
            // alpha 128 gives (32640 + 128) / 256 = 128. Colour above its alpha is capped at full,
            // and alpha 0 gives black instead of a division by zero. At 16 bits the product needs
            // more than 32 bits.
            const std::uint64_t straight =
                alpha == 0 ? 0u : std::min(full, (v * full * 2u + alpha) / (alpha * 2u));
            const auto out = static_cast<Sample>(straight);
            std::memcpy(image.bytes.data() + (i + c) * sizeof(Sample), &out, sizeof(Sample));
        }
    }
}

}  // namespace

void UnpremultiplySamples(SampleImage& image) {
    // Only two and four channels carry an alpha, as the last sample of each pixel.
    if (image.channels != 2 && image.channels != 4) return;
    image.bits == 8 ? Unpremultiply<std::uint8_t>(image) : Unpremultiply<std::uint16_t>(image);
}

void SamplesToWorld(const SampleImage& image, PF_EffectWorld& world) {
    const bool deep = refhost::IsDeep(world);
    if (image.bits == 8) {
        deep ? Convert<std::uint8_t, PF_Pixel16>(image, world)
             : Convert<std::uint8_t, PF_Pixel8>(image, world);
    } else {
        deep ? Convert<std::uint16_t, PF_Pixel16>(image, world)
             : Convert<std::uint16_t, PF_Pixel8>(image, world);
    }
}

SampleImage WorldToSamples(const PF_EffectWorld& world) {
    SampleImage image;
    image.width = world.width;
    image.height = world.height;
    image.channels = 4;
    const bool deep = refhost::IsDeep(world);
    image.bits = deep ? 16 : 8;
    // Sized after width, height and channels are set, since the loops below write by position and
    // never grow the buffer.
    image.bytes.resize(image.SampleCount() * (deep ? 2u : 1u));
    std::size_t i = 0;
    for (A_long y = 0; y < world.height; ++y) {
        if (deep) {
            const PF_Pixel16* row = refhost::Row<PF_Pixel16>(world, y);
            for (A_long x = 0; x < world.width; ++x) {
                const std::uint16_t s[4] = {WorldToFile16(row[x].red), WorldToFile16(row[x].green),
                                            WorldToFile16(row[x].blue),
                                            WorldToFile16(row[x].alpha)};
                std::memcpy(image.bytes.data() + i, s, sizeof(s));
                i += sizeof(s);
            }
        } else {
            const PF_Pixel8* row = refhost::Row<PF_Pixel8>(world, y);
            for (A_long x = 0; x < world.width; ++x) {
                image.bytes[i++] = row[x].red;
                image.bytes[i++] = row[x].green;
                image.bytes[i++] = row[x].blue;
                image.bytes[i++] = row[x].alpha;
            }
        }
    }
    return image;
}

}  // namespace vorlant
