// The pixel-operation tests' names for the project's guarded world
// (refhost/strict/GuardedWorld.h): row layouts by name, the world record
// through * and ->, and random pixels from a caller's generator.
#ifndef VORLANT_TESTS_REFHOST_PIXELS_GUARDED_WORLD_H
#define VORLANT_TESTS_REFHOST_PIXELS_GUARDED_WORLD_H

#include <random>

#include "refhost/strict/GuardedWorld.h"

namespace refhost::test {

using strict::Px;

// Packed rows; rows padded by three pixels and two bytes (so that both a
// packed-row and a whole-pixel padding assumption fail); the same padding
// with rows stored bottom-up.
enum class Rows { kPacked, kPadded, kReversed };

// Full scale of a depth.
inline int FullScale(bool deep) { return deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8; }

class GuardedWorld : public strict::GuardedWorld {
public:
    GuardedWorld(A_long width, A_long height, bool deep, Rows rows = Rows::kPadded)
        : strict::GuardedWorld(width, height, deep, Layout(deep, rows)) {}

    PF_EffectWorld& operator*() { return world(); }
    const PF_EffectWorld& operator*() const { return world(); }
    PF_EffectWorld* operator->() { return &world(); }
    const PF_EffectWorld* operator->() const { return &world(); }

    int full() const { return FullScale(deep()); }

    // Every pixel random, channels in [0, full scale], alpha first.
    void Randomize(std::mt19937& rng) {
        std::uniform_int_distribution<int> channel(0, full());
        for (A_long y = 0; y < world().height; ++y) {
            for (A_long x = 0; x < world().width; ++x) {
                const int a = channel(rng), r = channel(rng), g = channel(rng), b = channel(rng);
                Set(x, y, Px{a, r, g, b});
            }
        }
    }

private:
    static strict::RowLayout Layout(bool deep, Rows rows) {
        const std::size_t pixel = deep ? sizeof(PF_Pixel16) : sizeof(PF_Pixel8);
        const std::size_t padding = rows == Rows::kPacked ? 0 : 3 * pixel + 2;
        return strict::RowLayout{padding, rows == Rows::kReversed, true};
    }
};

}  // namespace refhost::test

#endif
