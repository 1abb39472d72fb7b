// The two pixel formats the effect renders, and what differs between them.
#ifndef VORLANT_RENDER_PIXEL_H
#define VORLANT_RENDER_PIXEL_H

#include "host/PF_World.h"

// Straight colour; alpha, red, green, blue; full scale 255.
using Pixel8 = PF_Pixel8;
// Straight colour; alpha, red, green, blue; full scale 32768.
using Pixel16 = PF_Pixel16;

template <typename Pixel>
struct PixelTraits;

template <>
struct PixelTraits<Pixel8> {
    using Channel = uint8_t;
    static constexpr int kFullScale = PF_MAX_CHAN8;
    static constexpr bool kDeep = false;
};

template <>
struct PixelTraits<Pixel16> {
    using Channel = A_u_short;
    static constexpr int kFullScale = PF_MAX_CHAN16;
    static constexpr bool kDeep = true;
};

#endif
