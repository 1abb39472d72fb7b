/*
 * Converts pixels between interleaved samples and worlds, row by row, with each side keeping its
 * own distance between rows. Going in, the run-time bit depth, world depth and channel count are
 * turned into template arguments step by step, so the inner loops test none of them. Four-channel
 * 8-bit data takes a shortcut that rotates whole words on little-endian machines. The SampleImage
 * functions work out packed row sizes and pass the work to the raw-row functions. Premultiplied
 * samples have to go through UnpremultiplySamples before they are put in a world, because the
 * conversion itself leaves colour unscaled by alpha.
 */
#include "refhost/convert/PixelConvert.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "refhost/world/World.h"

namespace refhost {
namespace {

// One sample of the given type at byte address p (no alignment assumed).
template <typename Sample>
Sample Load(const std::uint8_t* p) {
    Sample s;
    // Copying the bytes avoids a misaligned or wrongly typed read, which a cast pointer could
    // cause for 16-bit samples in a byte buffer.
    std::memcpy(&s, p, sizeof(Sample));
    return s;
}

template <typename Sample>
void Store(std::uint8_t* p, Sample s) {
    std::memcpy(p, &s, sizeof(Sample));
}

// Converts one sample to the world's channel type.
template <typename Sample, typename Channel>
Channel ToChannel(Sample v) {
    // Sizes stand for scales: one byte means 0..255 on either side, while two bytes mean 0..65535
    // for a sample but 0..32768 for a channel. That is why even the 16-bit to 16-bit case needs a
    // conversion.
    if constexpr (sizeof(Sample) == 1 && sizeof(Channel) == 1) {
        return v;
    } else if constexpr (sizeof(Sample) == 1) {
        return Widen8(v);
    } else if constexpr (sizeof(Channel) == 1) {
        return Narrow16(v);
    } else {
        return FileToWorld16(v);
    }
}

// The channel layout is a template argument, so each row loop is straight
// code the compiler can vectorise.
template <typename Sample, typename Pixel, int Channels>
void ConvertRows(const SampleRows& rows, PF_EffectWorld& world) {
    using Channel = decltype(Pixel{}.alpha);
    // Full alpha at the world's own scale, used where the samples carry none.
    constexpr auto kOpaque =
        static_cast<Channel>(sizeof(Channel) == 1 ? PF_MAX_CHAN8 : PF_MAX_CHAN16);
    constexpr std::size_t kStep = sizeof(Sample) * Channels;
    const auto* base = static_cast<const std::uint8_t*>(rows.data);
    for (A_long y = 0; y < world.height; ++y) {
        const std::uint8_t* in = base + static_cast<std::size_t>(y) * rows.row_bytes;
        Pixel* out = Row<Pixel>(world, y);
        for (A_long x = 0; x < world.width; ++x, in += kStep) {
            // Reads channel c of the current pixel. It captures the moving pointer by reference,
            // so it follows the loop's step.
            auto at = [&](int c) { return ToChannel<Sample, Channel>(Load<Sample>(in + c * sizeof(Sample))); };
            Pixel& p = out[x];
            // One or two channels mean grey first, then alpha if present. The choice is made at
            // compile time, so at(1) is never instantiated for a layout that lacks that channel.
            if constexpr (Channels <= 2) {
                p.red = p.green = p.blue = at(0);
                p.alpha = Channels == 2 ? at(1) : kOpaque;
            } else {
                p.red = at(0);
                p.green = at(1);
                p.blue = at(2);
                p.alpha = Channels == 4 ? at(3) : kOpaque;
            }
        }
    }
}

// 8-bit RGBA samples and 8-bit ARGB pixels hold the same four bytes in a
// different order: read as little-endian 32-bit words, a pixel is its
// samples rotated by one byte. Whole words move at close to the speed of a
// copy; frame-sized conversions happen twice per frame in a plugin host.
constexpr bool kWordRotation = std::endian::native == std::endian::little;

std::uint32_t LoadWord(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void RgbaToArgbRows(const SampleRows& rows, PF_EffectWorld& world) {
    const auto* base = static_cast<const std::uint8_t*>(rows.data);
    const auto width = static_cast<std::size_t>(world.width);
    for (A_long y = 0; y < world.height; ++y) {
        const std::uint8_t* in = base + static_cast<std::size_t>(y) * rows.row_bytes;
        std::uint8_t* out = RowAddress(world, y);
        for (std::size_t x = 0; x < width; ++x) {
            // Bytes R, G, B, A = 11, 22, 33, 44 (hex) load as 0x44332211; rotating left by 8 gives
            // 0x33221144, which is stored as 44, 11, 22, 33, that is A, R, G, B.
            const std::uint32_t pixel = std::rotl(LoadWord(in + 4 * x), 8);
            std::memcpy(out + 4 * x, &pixel, sizeof pixel);
        }
    }
}

void ArgbToRgbaRows(const PF_EffectWorld& world, std::uint8_t* base, std::size_t row_bytes) {
    const auto width = static_cast<std::size_t>(world.width);
    for (A_long y = 0; y < world.height; ++y) {
        const std::uint8_t* in = RowAddress(world, y);
        std::uint8_t* out = base + static_cast<std::size_t>(y) * row_bytes;
        for (std::size_t x = 0; x < width; ++x) {
            // The opposite rotation brings alpha back from the lowest byte to the highest, so it
            // lands last in memory.
            const std::uint32_t samples = std::rotr(LoadWord(in + 4 * x), 8);
            std::memcpy(out + 4 * x, &samples, sizeof samples);
        }
    }
}

// Chosen over the three-argument template by calls that name just the sample and pixel types. It
// settles the channel count once for the whole image.
template <typename Sample, typename Pixel>
void ConvertRows(const SampleRows& rows, PF_EffectWorld& world) {
    // The rotation only reorders bytes, so it needs 8 bits on both sides; any change of depth goes
    // through the per-channel loop.
    if constexpr (kWordRotation && sizeof(Sample) == 1 && sizeof(Pixel) == 4) {
        if (rows.channels == 4) return RgbaToArgbRows(rows, world);
    }
    switch (rows.channels) {
        case 1: return ConvertRows<Sample, Pixel, 1>(rows, world);
        case 2: return ConvertRows<Sample, Pixel, 2>(rows, world);
        case 3: return ConvertRows<Sample, Pixel, 3>(rows, world);
        // Any count other than 1, 2 or 3 is read as four channels, so the caller has to keep
        // channels within 1 to 4.
        default: return ConvertRows<Sample, Pixel, 4>(rows, world);
    }
}

template <typename Sample>
void Unpremultiply(SampleImage& image) {
    // Held in 64 bits because the 16-bit product below, up to 65535 x 65535 x 2, does not fit in
    // 32.
    const std::uint64_t full = sizeof(Sample) == 1 ? 255u : 65535u;
    const auto channels = static_cast<std::size_t>(image.channels);
    std::uint8_t* bytes = image.bytes.data();
    // i counts samples, not bytes, and moves one whole pixel at a time; the byte offset is
    // multiplied out at each access.
    for (std::size_t i = 0; i < image.SampleCount(); i += channels) {
        const std::uint64_t alpha = Load<Sample>(bytes + (i + channels - 1) * sizeof(Sample));
        // Stops before the last channel, leaving alpha as it was. Each colour is overwritten in
        // place, which is fine because alpha was read beforehand.
        for (std::size_t c = 0; c + 1 < channels; ++c) {
            std::uint8_t* at = bytes + (i + c) * sizeof(Sample);
            const std::uint64_t v = Load<Sample>(at);
            // Adding alpha before dividing by twice alpha rounds to nearest. In 8 bits, 50 under
            // alpha 100 gives (50 x 510 + 100) / 200 = 128; 200 under 100 would give 510 and is
            // held at 255. Zero alpha is caught before the division.
            const std::uint64_t straight =
                alpha == 0 ? 0u : std::min(full, (v * full * 2u + alpha) / (alpha * 2u));
            Store(at, static_cast<Sample>(straight));
        }
    }
}

}  // namespace

void SampleRowsToWorld(const SampleRows& rows, PF_EffectWorld& world) {
    const bool deep = IsDeep(world);
    // Any depth other than 8 is read as 16-bit samples, two bytes each.
    if (rows.bits == 8) {
        deep ? ConvertRows<std::uint8_t, PF_Pixel16>(rows, world)
             : ConvertRows<std::uint8_t, PF_Pixel8>(rows, world);
    } else {
        deep ? ConvertRows<std::uint16_t, PF_Pixel16>(rows, world)
             : ConvertRows<std::uint16_t, PF_Pixel8>(rows, world);
    }
}

void WorldToRgbaRows(const PF_EffectWorld& world, void* data, std::size_t row_bytes) {
    auto* base = static_cast<std::uint8_t*>(data);
    // Deep worlds cannot use the rotation, as their channels also change scale. The 8-bit loop
    // further down gives the same bytes on machines with the other byte order.
    if (kWordRotation && !IsDeep(world)) {
        ArgbToRgbaRows(world, base, row_bytes);
        return;
    }
    for (A_long y = 0; y < world.height; ++y) {
        std::uint8_t* out = base + static_cast<std::size_t>(y) * row_bytes;
        if (IsDeep(world)) {
            const PF_Pixel16* row = Row<PF_Pixel16>(world, y);
            for (A_long x = 0; x < world.width; ++x, out += 4 * sizeof(std::uint16_t)) {
                const std::uint16_t s[4] = {WorldToFile16(row[x].red), WorldToFile16(row[x].green),
                                            WorldToFile16(row[x].blue),
                                            WorldToFile16(row[x].alpha)};
                std::memcpy(out, s, sizeof(s));
            }
        } else {
            const PF_Pixel8* row = Row<PF_Pixel8>(world, y);
            for (A_long x = 0; x < world.width; ++x, out += 4) {
                out[0] = row[x].red;
                out[1] = row[x].green;
                out[2] = row[x].blue;
                out[3] = row[x].alpha;
            }
        }
    }
}

void UnpremultiplySamples(SampleImage& image) {
    // With 1 or 3 channels there is no alpha to divide by, and the last channel would be mistaken
    // for it. A second call on the same image would divide again.
    if (image.channels != 2 && image.channels != 4) return;
    image.bits == 8 ? Unpremultiply<std::uint8_t>(image) : Unpremultiply<std::uint16_t>(image);
}

void SamplesToWorld(const SampleImage& image, PF_EffectWorld& world) {
    const std::size_t sample = image.bits == 8 ? 1u : 2u;
    SampleRows rows;
    rows.data = image.bytes.data();
    // Packed rows have no padding: 1920 RGB pixels of 16 bits take 1920 x 3 x 2 = 11520 bytes. The
    // image's height is not checked here; the world's height decides how many rows are read.
    rows.row_bytes = static_cast<std::size_t>(image.width) *
                     static_cast<std::size_t>(image.channels) * sample;
    rows.channels = image.channels;
    rows.bits = image.bits;
    SampleRowsToWorld(rows, world);
}

SampleImage WorldToSamples(const PF_EffectWorld& world) {
    SampleImage image;
    image.width = world.width;
    image.height = world.height;
    image.channels = 4;
    const bool deep = IsDeep(world);
    image.bits = deep ? 16 : 8;
    const std::size_t sample = deep ? 2u : 1u;
    // SampleCount multiplies width, height and channels, so all three must be set by now. The
    // buffer has to reach its full size before its address is passed on, since the row writer does
    // not grow it.
    image.bytes.resize(image.SampleCount() * sample);
    WorldToRgbaRows(world, image.bytes.data(), static_cast<std::size_t>(image.width) * 4u * sample);
    return image;
}

}  // namespace refhost
