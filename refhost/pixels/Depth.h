// The two pixel depths the reference host works in, as traits the kernels
// are written against: the pixel type, its full scale, and conversion of a
// channel to and from the unit range [0, 1].
#ifndef VORLANT_REFHOST_PIXELS_DEPTH_H
#define VORLANT_REFHOST_PIXELS_DEPTH_H

#include <algorithm>
#include <cstdint>

#include "host/PF_World.h"

namespace refhost::pixels {

// 8 bits per channel, full scale 255.
struct Depth8 {
    using Pixel = PF_Pixel8;
    using Channel = std::uint8_t;
    static constexpr std::int32_t kFull = PF_MAX_CHAN8;
};

// 16 bits per channel, full scale 32768. Values above full scale (which a
// well-formed world never holds) are read as full scale.
struct Depth16 {
    using Pixel = PF_Pixel16;
    using Channel = A_u_short;
    static constexpr std::int32_t kFull = PF_MAX_CHAN16;
};

// A channel as a fraction of full scale.
template <typename Depth>
inline float ToUnit(typename Depth::Channel value) {
    const std::int32_t clamped = std::min<std::int32_t>(value, Depth::kFull);
    return static_cast<float>(clamped) / static_cast<float>(Depth::kFull);
}

// A fraction of full scale as a channel: clamped to [0, 1], rounded to
// nearest (halves up). A NaN, which no kernel should produce, becomes 0
// rather than an undefined conversion.
template <typename Depth>
inline typename Depth::Channel FromUnit(float unit) {
    const float clamped = unit > 0.0f ? std::min(unit, 1.0f) : 0.0f;
    return static_cast<typename Depth::Channel>(clamped * static_cast<float>(Depth::kFull) + 0.5f);
}

// A channel count clamped to full scale.
template <typename Depth>
inline typename Depth::Channel ClampChannel(std::int64_t value) {
    return static_cast<typename Depth::Channel>(std::clamp<std::int64_t>(value, 0, Depth::kFull));
}

}  // namespace refhost::pixels

#endif
