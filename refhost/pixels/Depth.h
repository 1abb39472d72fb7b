// The two pixel depths the reference host works in, as traits the kernels
// are written against: the pixel type, its channel type and full scale.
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

// An opacity in the depth's channel scale as a fraction of full opacity;
// values above full scale act as full scale.
template <typename Depth>
inline float OpacityUnit(A_u_short opacity) {
    const std::int32_t clamped = std::min<std::int32_t>(opacity, Depth::kFull);
    return static_cast<float>(clamped) / static_cast<float>(Depth::kFull);
}

// An opacity in the depth's channel scale, clamped to full scale, as a
// float (exact).
template <typename Depth>
inline float OpacityCount(A_u_short opacity) {
    return static_cast<float>(std::min<std::int32_t>(opacity, Depth::kFull));
}

// A channel count clamped to full scale.
template <typename Depth>
inline typename Depth::Channel ClampChannel(std::int64_t value) {
    return static_cast<typename Depth::Channel>(std::clamp<std::int64_t>(value, 0, Depth::kFull));
}

}  // namespace refhost::pixels

#endif
