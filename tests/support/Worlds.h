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

}  // namespace testhost

#endif
