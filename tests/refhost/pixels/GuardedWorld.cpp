/*
 * Builds a pixel world inside a larger byte buffer, so that writes outside the pixels can be
 * detected. The constructor fills the buffer with a guard value, then zeroes the pixel bytes and
 * marks them in a parallel map. Get, Set, Randomize and Snapshot reach pixels through
 * PixelAddress, which follows the world's signed row stride. GuardsIntact later scans the bytes
 * the map leaves unmarked, which include row padding as well as both ends.
 */
#include "tests/refhost/pixels/GuardedWorld.h"

#include <cstddef>
#include <cstring>

namespace refhost::test {
namespace {

constexpr std::size_t kGuardBytes = 64;
constexpr std::uint8_t kGuard = 0xA5;

}  // namespace

std::ostream& operator<<(std::ostream& out, const Px& p) {
    return out << "(a " << p.alpha << ", r " << p.red << ", g " << p.green << ", b " << p.blue
               << ")";
}

GuardedWorld::GuardedWorld(A_long width, A_long height, bool deep, Rows rows) : deep_(deep) {
    const std::size_t pixel = deep ? sizeof(PF_Pixel16) : sizeof(PF_Pixel8);
    // Padding of a few pixels plus an odd-looking but even byte count, so
    // that both a packed-row assumption and a pixel-multiple assumption fail.
    const std::size_t pad = rows == Rows::kPacked ? 0 : 3 * pixel + 2;
    // With 4-byte pixels and width 5, padded rows take 5 * 4 + 14 = 34 bytes.
    const std::size_t stride = static_cast<std::size_t>(width) * pixel + pad;
    const std::size_t rows_bytes = stride * static_cast<std::size_t>(height);
    storage_.assign(kGuardBytes + rows_bytes + kGuardBytes, kGuard);
    is_pixel_.assign(storage_.size(), false);

    std::uint8_t* first = storage_.data() + kGuardBytes;
    world_.world_flags = PF_WorldFlag_WRITEABLE | (deep ? PF_WorldFlag_DEEP : 0);
    world_.width = width;
    world_.height = height;
    world_.extent_hint = PF_Rect{0, 0, width, height};
    // Row 0 sits last in memory and the stride is negative: with height 3 and stride 34, data is
    // first + 68 and row 2 lands on first. An empty world skips this, since height - 1 would be
    // negative.
    if (rows == Rows::kReversed && height > 0) {
        world_.data = first + stride * static_cast<std::size_t>(height - 1);
        world_.rowbytes = -static_cast<A_long>(stride);
    } else {
        world_.data = first;
        world_.rowbytes = static_cast<A_long>(stride);
    }
    for (A_long y = 0; y < height; ++y) {
        // Going through PixelAddress marks the right bytes for either row direction, so data and
        // rowbytes must already be set.
        const std::size_t begin = static_cast<std::size_t>(PixelAddress(0, y) - storage_.data());
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * pixel; ++i) {
            is_pixel_[begin + i] = true;
            storage_[begin + i] = 0;
        }
    }
}

std::uint8_t* GuardedWorld::PixelAddress(A_long x, A_long y) const {
    const std::size_t pixel = deep_ ? sizeof(PF_Pixel16) : sizeof(PF_Pixel8);
    return static_cast<std::uint8_t*>(world_.data) +
           static_cast<std::ptrdiff_t>(y) * world_.rowbytes +
           static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(pixel);
}

Px GuardedWorld::Get(A_long x, A_long y) const {
    if (deep_) {
        PF_Pixel16 p;
        // Copying bytes avoids any alignment demand on the pixel's address.
        std::memcpy(&p, PixelAddress(x, y), sizeof p);
        return Px{p.alpha, p.red, p.green, p.blue};
    }
    PF_Pixel8 p;
    std::memcpy(&p, PixelAddress(x, y), sizeof p);
    return Px{p.alpha, p.red, p.green, p.blue};
}

// Channels are narrowed by cast, so values beyond the depth's type wrap: 256 becomes 0 at 8 bits.
void GuardedWorld::Set(A_long x, A_long y, const Px& v) {
    if (deep_) {
        const PF_Pixel16 p{static_cast<A_u_short>(v.alpha), static_cast<A_u_short>(v.red),
                           static_cast<A_u_short>(v.green), static_cast<A_u_short>(v.blue)};
        std::memcpy(PixelAddress(x, y), &p, sizeof p);
    } else {
        const PF_Pixel8 p{static_cast<std::uint8_t>(v.alpha), static_cast<std::uint8_t>(v.red),
                          static_cast<std::uint8_t>(v.green), static_cast<std::uint8_t>(v.blue)};
        std::memcpy(PixelAddress(x, y), &p, sizeof p);
    }
}

void GuardedWorld::Randomize(std::mt19937& rng) {
    std::uniform_int_distribution<int> channel(0, full());
    for (A_long y = 0; y < world_.height; ++y) {
        for (A_long x = 0; x < world_.width; ++x) {
            // Braces evaluate left to right, so a given generator state yields the same pixels.
            Set(x, y, Px{channel(rng), channel(rng), channel(rng), channel(rng)});
        }
    }
}

// Pixels come in logical order, top row first, so worlds with different row layouts compare
// directly.
std::vector<Px> GuardedWorld::Snapshot() const {
    std::vector<Px> pixels;
    for (A_long y = 0; y < world_.height; ++y) {
        for (A_long x = 0; x < world_.width; ++x) {
            pixels.push_back(Get(x, y));
        }
    }
    return pixels;
}

bool GuardedWorld::GuardsIntact() const {
    for (std::size_t i = 0; i < storage_.size(); ++i) {
        if (!is_pixel_[i] && storage_[i] != kGuard) {
            return false;
        }
    }
    return true;
}

}  // namespace refhost::test
