// The fading scene shared by the trail tests of every front end: a bright
// dot crosses a still background once, then the background stands still for
// kStillFrames frames, rendered by Paste at 90 % from the current frame. In
// the modes listed, the real-number trail decays to the background, so the
// last frame must be the background exactly, at every depth; with
// round-to-nearest in the host's final mixes it would stop a few levels
// short along the dot's path.
#ifndef VORLANT_TESTS_CROSSPLATFORM_TRAIL_FADE_SCENE_H
#define VORLANT_TESTS_CROSSPLATFORM_TRAIL_FADE_SCENE_H

#include <array>
#include <cstdint>
#include <string>

#include "controls/PopupValues.h"

namespace trailfade {

constexpr int kWidth = 37;  // not a multiple of any vector width
constexpr int kHeight = 6;
constexpr int kDotSize = 3;
constexpr int kDotStep = 2;                          // pixels per frame
constexpr int kCrossingFrames = (kWidth + kDotStep - 1) / kDotStep;
constexpr int kStillFrames = 220;
constexpr int kFrames = kCrossingFrames + kStillFrames;
constexpr double kAccumulationPercent = 90.0;
constexpr std::int32_t kAccumulationRaw = 58982;     // 90 % of 0x10000, rounded

using Rgba8 = std::array<std::uint8_t, 4>;  // red, green, blue, alpha

constexpr Rgba8 kBlack{0, 0, 0, 255};
constexpr Rgba8 kLight{232, 221, 204, 255};
constexpr Rgba8 kDot{255, 250, 40, 255};

struct FadeCase {
    TransferMenuValue transfer;
    const char* name;  // as the tool and the frei0r plugin spell it
    Rgba8 background;
    bool shows_trail;  // false where the opaque current frame covers the trail
};

// Every host mode whose trail's limit is the background: on black, and on a
// light background.
constexpr FadeCase kCases[] = {
    {kTransferBlend, "blend", kBlack, true},
    {kTransferCompositeOver, "composite-over", kBlack, false},
    {kTransferScreen, "screen", kBlack, true},
    {kTransferAdd, "add", kBlack, true},
    {kTransferLighten, "lighten", kBlack, true},
    {kTransferDifference, "difference", kBlack, true},
    {kTransferHardLight, "hard-light", kBlack, true},
    {kTransferLuminosity, "luminosity", kBlack, true},
    {kTransferBlend, "blend", kLight, true},
    {kTransferCompositeOver, "composite-over", kLight, false},
    {kTransferDarken, "darken", kLight, true},
};

inline std::string CaseName(const FadeCase& c) {
    std::string name = std::string(c.name) + (c.background == kBlack ? "_on_black" : "_on_light");
    for (char& ch : name) {
        if (ch == '-') ch = '_';
    }
    return name;
}

// Whether the dot covers (x, y) in frame k.
constexpr bool DotCovers(int frame, int x, int y) {
    const int left = frame * kDotStep;
    return frame < kCrossingFrames && x >= left && x < left + kDotSize && y >= 2 &&
           y < 2 + kDotSize;
}

constexpr Rgba8 PixelAt(const FadeCase& c, int frame, int x, int y) {
    return DotCovers(frame, x, y) ? kDot : c.background;
}

}  // namespace trailfade

#endif
