// Helpers for tests that look at pixels: patterned worlds and comparisons.
#ifndef VORLANT_TESTS_SUPPORT_WORLDS_H
#define VORLANT_TESTS_SUPPORT_WORLDS_H

#include <cstdint>
#include <string>

#include "host/PF_World.h"
#include "refhost/world/World.h"

namespace testhost {

// Fills every pixel with values from a seeded generator, channels within the
// world's full scale (alpha included).
void FillRandom(PF_EffectWorld& world, std::uint32_t seed);

// Sets every pixel to one value (8-bit values are used as given; for deep
// worlds they are scaled to 32768).
void FillSolid(PF_EffectWorld& world, PF_Pixel8 value);

// True when both worlds have the same size and depth and equal pixels.
// Padding bytes are not compared.
bool SamePixels(const PF_EffectWorld& a, const PF_EffectWorld& b);

// The first pixel that differs, as text, for failure messages.
std::string FirstDifference(const PF_EffectWorld& a, const PF_EffectWorld& b);

// A hash of the pixels (not the padding).
std::uint64_t PixelHash(const PF_EffectWorld& world);

// A new world with the same size, depth and pixels.
refhost::OwnedWorld Clone(const PF_EffectWorld& world);

// An independent model of how a layer is stacked: layer placed with its top
// left corner at (left, top) over dst (same depth), straight-alpha
// source-over in double precision, ao = as + ab (1 - as), co = (as cs +
// ab (1 - as) cb) / ao (transparent black where ao is 0), rounded to
// nearest. The host's own formula may round differently: compare with
// LargestDifference.
void ModelSourceOver(const PF_EffectWorld& layer, A_long left, A_long top, PF_EffectWorld& dst);

// The largest difference of any channel of two worlds of the same size and
// depth.
int LargestDifference(const PF_EffectWorld& a, const PF_EffectWorld& b);

}  // namespace testhost

#endif
