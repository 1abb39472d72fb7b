// The W3C Compositing and Blending Level 1 blend functions B(Cb, Cs), on
// straight colours in [0, 1]: Cb is the backdrop (destination), Cs the
// source. Each is a policy type with one function,
//     static Rgb Apply(const Rgb& cb, const Rgb& cs),
// which the transfer kernels are instantiated with. Separable functions work
// channel by channel; color and luminosity mix the channels through the
// luminance helpers below.
#ifndef VORLANT_REFHOST_PIXELS_BLEND_FUNCTIONS_H
#define VORLANT_REFHOST_PIXELS_BLEND_FUNCTIONS_H

#include <algorithm>
#include <cmath>

namespace refhost::pixels {

struct Rgb {
    float r;
    float g;
    float b;
};

// Separable functions: one channel of backdrop and source to one channel.

inline float BlendMultiply(float cb, float cs) { return cb * cs; }

inline float BlendScreen(float cb, float cs) { return cb + cs - cb * cs; }

inline float BlendAdd(float cb, float cs) { return std::min(1.0f, cb + cs); }

inline float BlendHardLight(float cb, float cs) {
    return cs <= 0.5f ? BlendMultiply(cb, 2.0f * cs) : BlendScreen(cb, 2.0f * cs - 1.0f);
}

// Overlay is hard light with the roles of backdrop and source exchanged.
inline float BlendOverlay(float cb, float cs) { return BlendHardLight(cs, cb); }

inline float BlendSoftLight(float cb, float cs) {
    if (cs <= 0.5f) {
        return cb - (1.0f - 2.0f * cs) * cb * (1.0f - cb);
    }
    const float d = cb <= 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
    return cb + (2.0f * cs - 1.0f) * (d - cb);
}

inline float BlendDarken(float cb, float cs) { return std::min(cb, cs); }

inline float BlendLighten(float cb, float cs) { return std::max(cb, cs); }

inline float BlendDifference(float cb, float cs) { return std::fabs(cb - cs); }

template <float (*Channel)(float, float)>
struct Separable {
    static Rgb Apply(const Rgb& cb, const Rgb& cs) {
        return Rgb{Channel(cb.r, cs.r), Channel(cb.g, cs.g), Channel(cb.b, cs.b)};
    }
};

// Normal: the source replaces the backdrop. With it, source-over with
// blending is plain source-over.
struct NormalBlend {
    static Rgb Apply(const Rgb&, const Rgb& cs) { return cs; }
};

// Luminance helpers of the non-separable functions.

inline float Lum(const Rgb& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }

// Brings a colour whose luminance is in [0, 1] back into the unit cube
// along the line to the grey of the same luminance. The luminance is
// clamped to [0, 1] first: mathematically it already is, but rounding can
// leave it a hair outside, and then a denominator below could be zero.
inline Rgb ClipColor(Rgb c) {
    const float l = std::clamp(Lum(c), 0.0f, 1.0f);
    const float n = std::min({c.r, c.g, c.b});
    const float x = std::max({c.r, c.g, c.b});
    if (n < 0.0f) {
        const float k = l / (l - n);
        c = Rgb{l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    if (x > 1.0f) {
        const float k = (1.0f - l) / (x - l);
        c = Rgb{l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    return c;
}

// c moved to luminance l, then clipped into the unit cube.
inline Rgb SetLum(const Rgb& c, float l) {
    const float d = l - Lum(c);
    return ClipColor(Rgb{c.r + d, c.g + d, c.b + d});
}

// Color: the source's hue and saturation with the backdrop's luminance.
struct ColorBlend {
    static Rgb Apply(const Rgb& cb, const Rgb& cs) { return SetLum(cs, Lum(cb)); }
};

// Luminosity: the backdrop's hue and saturation with the source's
// luminance.
struct LuminosityBlend {
    static Rgb Apply(const Rgb& cb, const Rgb& cs) { return SetLum(cb, Lum(cs)); }
};

}  // namespace refhost::pixels

#endif
