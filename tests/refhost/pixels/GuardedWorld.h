// Worlds for testing pixel operations: pixels in a buffer with guard bytes
// before, after and between the rows, so that any write outside the pixels
// is seen; rows packed, padded, or padded and stored bottom-up (negative
// rowbytes). Pixels are read and written through Px, one type for both
// depths, so tests can be written once.
#ifndef VORLANT_TESTS_REFHOST_PIXELS_GUARDED_WORLD_H
#define VORLANT_TESTS_REFHOST_PIXELS_GUARDED_WORLD_H

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "host/PF_World.h"

namespace refhost::test {

enum class Rows { kPacked, kPadded, kReversed };

// One pixel of either depth, channels as plain integers.
struct Px {
    int alpha = 0;
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Px&, const Px&) = default;
};

std::ostream& operator<<(std::ostream& out, const Px& p);

// Full scale of a depth.
inline int FullScale(bool deep) { return deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8; }

class GuardedWorld {
public:
    GuardedWorld(A_long width, A_long height, bool deep, Rows rows = Rows::kPadded);

    PF_EffectWorld& operator*() { return world_; }
    const PF_EffectWorld& operator*() const { return world_; }
    PF_EffectWorld* operator->() { return &world_; }
    const PF_EffectWorld* operator->() const { return &world_; }

    bool deep() const { return deep_; }
    int full() const { return FullScale(deep_); }

    Px Get(A_long x, A_long y) const;
    void Set(A_long x, A_long y, const Px& p);

    // Every pixel random, channels in [0, full scale].
    void Randomize(std::mt19937& rng);

    // All pixels, row by row.
    std::vector<Px> Snapshot() const;

    // True when every byte that is not a pixel still holds the guard pattern.
    bool GuardsIntact() const;

private:
    std::uint8_t* PixelAddress(A_long x, A_long y) const;

    bool deep_;
    std::vector<std::uint8_t> storage_;
    std::vector<bool> is_pixel_;
    PF_EffectWorld world_{};
};

}  // namespace refhost::test

#endif
