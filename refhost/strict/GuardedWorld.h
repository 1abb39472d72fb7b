// A world whose pixels sit between guard bands: a band before the first row
// in memory, one after the last, and the padding at the end of every row all
// hold a known pattern, so any write outside the pixels can be seen. Rows may
// be packed, padded by any number of bytes, and stored bottom-up (negative
// rowbytes). A world of zero width or height still has a non-null data
// pointer into guard memory, so a write to it is seen as well.
//
// The one guarded world of the project: the strict host makes the worlds the
// module asks for with these, the fuzzer and the tests make the worlds they
// hand to the module, to the Classic passes and to the pixel operations.
#ifndef VORLANT_REFHOST_STRICT_GUARDED_WORLD_H
#define VORLANT_REFHOST_STRICT_GUARDED_WORLD_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "host/PF_World.h"

namespace refhost::strict {

// How the rows of a world lie in memory.
struct RowLayout {
    // Bytes after each row's pixels before the next row starts. For 16-bit
    // worlds an odd value is rounded up, so that every pixel stays aligned.
    std::size_t padding = 14;
    bool bottom_up = false;  // row 0 last in memory; rowbytes negative
    // Guard bands before and after the rows. Without them the rows fill the
    // allocation exactly, so that a read past either end is caught by
    // AddressSanitizer (for worlds that are only read).
    bool bands = true;
};

inline constexpr RowLayout kPacked{0, false, true};
inline constexpr RowLayout kPadded{14, false, true};
inline constexpr RowLayout kBottomUp{6, true, true};

// One pixel of either depth, channels as plain integers, so that tests can
// be written once for both.
struct Px {
    int alpha = 0;
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Px&, const Px&) = default;
};

std::ostream& operator<<(std::ostream& out, const Px& p);

class GuardedWorld {
public:
    // Pixels transparent black. Throws std::bad_alloc when memory is
    // exhausted and std::invalid_argument for negative sizes. The caller
    // keeps width x height small enough for rowbytes to fit 32 bits.
    GuardedWorld(A_long width, A_long height, bool deep, RowLayout layout = kPadded);
    GuardedWorld(const GuardedWorld&) = delete;
    GuardedWorld& operator=(const GuardedWorld&) = delete;

    // The record describing the pixels; valid as long as this object.
    PF_EffectWorld& world() { return world_; }
    const PF_EffectWorld& world() const { return world_; }

    bool deep() const { return (world_.world_flags & PF_WorldFlag_DEEP) != 0; }

    // True while every byte outside the pixels holds its guard pattern.
    bool GuardsIntact() const;

    // Every channel of every pixel from a generator seeded with seed: within
    // the full scale, or (beyond_full_scale, 16-bit only) anywhere in
    // 0..65535, as pixels from outside the host may hold.
    void FillRandom(std::uint32_t seed, bool beyond_full_scale = false);

    // A hash of the pixels only (row by row, padding excluded).
    std::uint64_t PixelHash() const;

    // Pixel (x, y), which must lie inside the world; Set stores each channel's
    // low 8 or 16 bits.
    Px Get(A_long x, A_long y) const;
    void Set(A_long x, A_long y, const Px& p);
    // All pixels, row by row from row 0.
    std::vector<Px> Snapshot() const;
    // Every byte of the storage, guards and padding included: equal before
    // and after a call when the call wrote nothing at all.
    std::vector<std::uint8_t> Bytes() const;

private:
    std::size_t stride_ = 0;  // bytes from one row to the next, as a distance
    std::size_t band_ = 0;    // bytes of each guard band
    std::size_t bytes_ = 0;   // total storage, guards included
    std::unique_ptr<std::uint8_t[]> storage_;
    std::uint8_t salt_ = 0;
    PF_EffectWorld world_{};

    std::uint8_t GuardByte(std::size_t offset) const;
    bool IsPixelByte(std::size_t offset) const;
    std::uint8_t* PixelAddress(A_long x, A_long y) const;
};

// Bytes of the pixels of row r that hold picture (width x pixel size).
std::size_t UsedRowBytes(const PF_EffectWorld& world);

// True when a and b have the same depth and equal pixels over the rectangle
// (0, 0, width, height), which must lie within both.
bool SamePixelsOver(const PF_EffectWorld& a, const PF_EffectWorld& b, A_long width,
                    A_long height);

}  // namespace refhost::strict

#endif
