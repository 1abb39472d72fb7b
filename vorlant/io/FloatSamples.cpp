/*
 * Converts in both directions between float values and the byte buffer of a SampleImage. On the
 * way in, associated colour is divided by alpha before FloatToSample16 clamps it; on the way out,
 * colour is multiplied by alpha again. Both treat the last of 2 or 4 channels as alpha and leave
 * it unscaled by itself.
 */
#include "vorlant/io/FloatSamples.h"

#include <cmath>
#include <cstring>

namespace vorlant {

std::uint16_t FloatToSample16(float v) {
    // The negated test is what catches NaN, as comparisons with it are false. In between, 0.5 x
    // 65535 = 32767.5 rounds to 32768.
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 65535;
    return static_cast<std::uint16_t>(std::lround(static_cast<double>(v) * 65535.0));
}

bool FloatsToSamples16(const std::vector<float>& floats, bool associated, refhost::SampleImage& image) {
    bool above_one = false;
    const auto channels = static_cast<std::size_t>(image.channels);
    const bool has_alpha = channels == 2 || channels == 4;
    image.bits = 16;
    image.bytes.resize(image.SampleCount() * 2);
    for (std::size_t i = 0; i < image.SampleCount() && i < floats.size(); i += channels) {
        const float alpha = has_alpha ? floats[i + channels - 1] : 1.0f;
        for (std::size_t c = 0; c < channels; ++c) {
            float v = floats[i + c];
            const bool colour = !has_alpha || c + 1 < channels;
            if (associated && has_alpha && colour) {
                // Colour 0.25 under alpha 0.5 becomes 0.5; testing alpha first avoids a division
                // by zero.
                v = alpha > 0.0f ? static_cast<float>(static_cast<double>(v) / alpha) : 0.0f;
            }
            // Looks at the value after the division but before the clamp hides it: colour 0.6
            // under alpha 0.5 is 1.2 and counts.
            above_one = above_one || v > 1.0f;
            const std::uint16_t s = FloatToSample16(v);
            std::memcpy(image.bytes.data() + (i + c) * 2, &s, 2);
        }
    }
    return above_one;
}

std::vector<float> AssociatedFloats(const refhost::SampleImage& image) {
    const auto channels = static_cast<std::size_t>(image.channels);
    const bool has_alpha = channels == 2 || channels == 4;
    const double full = image.bits == 8 ? 255.0 : 65535.0;
    std::vector<float> floats(image.SampleCount());
    const auto sample = [&](std::size_t i) -> double {
        if (image.bits == 8) return image.bytes[i];
        std::uint16_t s;
        // The samples sit in a byte buffer in native byte order; memcpy reads them without needing
        // alignment.
        std::memcpy(&s, image.bytes.data() + i * 2, 2);
        return s;
    };
    for (std::size_t i = 0; i < image.SampleCount(); i += channels) {
        const double alpha = has_alpha ? sample(i + channels - 1) / full : 1.0;
        for (std::size_t c = 0; c < channels; ++c) {
            const bool colour = !has_alpha || c + 1 < channels;
            const double v = sample(i + c) / full;
            // In 8 bits, colour 255 with alpha 51 gives 1.0 x 0.2 = 0.2, while alpha itself is
            // stored as 0.2.
            floats[i + c] = static_cast<float>(colour ? v * alpha : v);
        }
    }
    return floats;
}

}  // namespace vorlant
