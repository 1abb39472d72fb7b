/*
 * Lays out a world in one allocation, as band, padded rows and band, and offers reading, writing,
 * hashing and comparing of its pixels. The constructor and GuardsIntact both ask IsPixelByte which
 * bytes are pixels and GuardByte what the others hold, so the two must stay in step. Pixel access
 * goes through data and rowbytes of the record, which makes it work for rows stored in either
 * direction.
 */
#include "refhost/strict/GuardedWorld.h"

#include <atomic>
#include <cstring>
#include <ostream>
#include <new>
#include <random>
#include <stdexcept>

namespace refhost::strict {
namespace {

constexpr std::size_t kBandBytes = 64;

std::size_t PixelSize(bool deep) { return deep ? sizeof(PF_Pixel16) : sizeof(PF_Pixel8); }

// Each world gets its own guard pattern, so that bytes copied from another
// world's guards are not mistaken for intact ones.
std::uint8_t NextSalt() {
    // Atomic, so that worlds made on several threads still draw separate counts. The salts run 11,
    // 48, 85 and repeat after 256 worlds, as 37 is odd.
    static std::atomic<unsigned> counter{0};
    return static_cast<std::uint8_t>(counter.fetch_add(1) * 37u + 11u);
}

}  // namespace

std::size_t UsedRowBytes(const PF_EffectWorld& world) {
    const bool deep = (world.world_flags & PF_WorldFlag_DEEP) != 0;
    // A negative width gives 0 here instead of turning into a huge unsigned number.
    return world.width > 0 ? static_cast<std::size_t>(world.width) * PixelSize(deep) : 0;
}

GuardedWorld::GuardedWorld(A_long width, A_long height, bool deep, RowLayout layout)
    : salt_(NextSalt()) {
    if (width < 0 || height < 0) {
        throw std::invalid_argument("negative world size");
    }
    std::size_t padding = layout.padding;
    if (deep && padding % 2 != 0) {
        ++padding;
    }
    // A 3 by 2 world of 8-bit pixels with kPadded uses 12 bytes a row, has a stride of 26 and
    // takes 64 + 52 + 64 = 180 bytes.
    const std::size_t used = static_cast<std::size_t>(width) * PixelSize(deep);
    stride_ = used + padding;
    const std::size_t rows = stride_ * static_cast<std::size_t>(height);
    band_ = layout.bands ? kBandBytes : 0;
    bytes_ = band_ + rows + band_;
    // A world without pixels still gets a byte, so that its data pointer is
    // not null.
    storage_.reset(new std::uint8_t[bytes_ > 0 ? bytes_ : 1]);

    std::uint8_t* first = storage_.get() + band_;
    world_.world_flags = PF_WorldFlag_WRITEABLE | (deep ? PF_WorldFlag_DEEP : 0);
    world_.width = width;
    world_.height = height;
    world_.extent_hint = PF_Rect{0, 0, width, height};
    // Without rows there is no last row to point at, and height - 1 would become a huge offset.
    const bool reversed = layout.bottom_up && height > 0;
    // Bottom-up, data points at the last row in memory. With three rows and a stride of 30 it is
    // first + 60, rowbytes is -30, and row 2 lies at first.
    world_.data = reversed ? first + stride_ * static_cast<std::size_t>(height - 1) : first;
    // The cast comes before the minus, since negating the unsigned stride would wrap.
    world_.rowbytes = reversed ? -static_cast<A_long>(stride_) : static_cast<A_long>(stride_);

    // IsPixelByte reads the record, so this comes after it.
    for (std::size_t i = 0; i < bytes_; ++i) {
        storage_[i] = IsPixelByte(i) ? 0 : GuardByte(i);
    }
}

std::uint8_t GuardedWorld::GuardByte(std::size_t offset) const {
    return static_cast<std::uint8_t>((offset * 151u + salt_) ^ 0x5Au);
}

// Works on memory order, so bottom-up rows need no special case. In the 3 by 2 example offsets 64
// to 75 are pixels, 76 to 89 padding and 90 to 101 pixels again. Width and depth come from world_,
// so changing them through world() would move the line between pixels and guards. The stride test
// avoids a division by zero for packed worlds of zero width.
bool GuardedWorld::IsPixelByte(std::size_t offset) const {
    if (offset < band_ || offset >= bytes_ - band_ || stride_ == 0) {
        return false;
    }
    const bool deep = (world_.world_flags & PF_WorldFlag_DEEP) != 0;
    const std::size_t used = static_cast<std::size_t>(world_.width) * PixelSize(deep);
    return (offset - band_) % stride_ < used;
}

bool GuardedWorld::GuardsIntact() const {
    for (std::size_t i = 0; i < bytes_; ++i) {
        if (!IsPixelByte(i) && storage_[i] != GuardByte(i)) {
            return false;
        }
    }
    return true;
}

// One seed gives the same picture for the same size and depth, whatever the row layout. The
// standard leaves the distribution's algorithm open, so the values may differ between standard
// libraries. Padding is not touched, which keeps the guards intact.
void GuardedWorld::FillRandom(std::uint32_t seed, bool beyond_full_scale) {
    std::mt19937 rng(seed);
    const bool wide = deep();
    const unsigned top = wide ? (beyond_full_scale ? 65535u : PF_MAX_CHAN16) : PF_MAX_CHAN8;
    std::uniform_int_distribution<unsigned> channel(0, top);
    // Counts channels, not pixels: a deep row of 3 pixels has 24 bytes and so 12 channels.
    const std::size_t channels = UsedRowBytes(world_) / (wide ? 2 : 1);
    for (A_long y = 0; y < world_.height; ++y) {
        auto* row = static_cast<std::uint8_t*>(world_.data) +
                    static_cast<std::ptrdiff_t>(y) * world_.rowbytes;
        for (std::size_t c = 0; c < channels; ++c) {
            if (wide) {
                const auto v = static_cast<A_u_short>(channel(rng));
                std::memcpy(row + 2 * c, &v, sizeof v);
            } else {
                row[c] = static_cast<std::uint8_t>(channel(rng));
            }
        }
    }
}

// Rows are taken in picture order, so equal pictures hash alike whether packed, padded or
// bottom-up. The size is not mixed in: a world without pixels returns the start value, and the
// same bytes as 2 by 3 or 3 by 2 give one hash.
std::uint64_t GuardedWorld::PixelHash() const {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    const std::size_t used = UsedRowBytes(world_);
    for (A_long y = 0; y < world_.height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(world_.data) +
                          static_cast<std::ptrdiff_t>(y) * world_.rowbytes;
        for (std::size_t i = 0; i < used; ++i) {
            h = (h ^ row[i]) * 1099511628211ull;
        }
    }
    return h;
}

std::ostream& operator<<(std::ostream& out, const Px& p) {
    return out << "(a " << p.alpha << ", r " << p.red << ", g " << p.green << ", b " << p.blue
               << ")";
}

// The factors are widened before multiplying, so large offsets do not overflow 32 bits and a
// negative rowbytes steps backwards. The coordinates are not checked.
std::uint8_t* GuardedWorld::PixelAddress(A_long x, A_long y) const {
    return static_cast<std::uint8_t*>(world_.data) +
           static_cast<std::ptrdiff_t>(y) * world_.rowbytes +
           static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(PixelSize(deep()));
}

Px GuardedWorld::Get(A_long x, A_long y) const {
    if (deep()) {
        PF_Pixel16 p;
        std::memcpy(&p, PixelAddress(x, y), sizeof p);
        return Px{p.alpha, p.red, p.green, p.blue};
    }
    PF_Pixel8 p;
    std::memcpy(&p, PixelAddress(x, y), sizeof p);
    return Px{p.alpha, p.red, p.green, p.blue};
}

// Values out of range wrap instead of being clamped: in an 8-bit world 256 is stored as 0 and -1
// as 255.
void GuardedWorld::Set(A_long x, A_long y, const Px& v) {
    if (deep()) {
        const PF_Pixel16 p{static_cast<A_u_short>(v.alpha), static_cast<A_u_short>(v.red),
                           static_cast<A_u_short>(v.green), static_cast<A_u_short>(v.blue)};
        std::memcpy(PixelAddress(x, y), &p, sizeof p);
    } else {
        const PF_Pixel8 p{static_cast<std::uint8_t>(v.alpha), static_cast<std::uint8_t>(v.red),
                          static_cast<std::uint8_t>(v.green), static_cast<std::uint8_t>(v.blue)};
        std::memcpy(PixelAddress(x, y), &p, sizeof p);
    }
}

// Pixel (x, y) lands at index y * width + x, so worlds with different padding or row order can be
// compared directly.
std::vector<Px> GuardedWorld::Snapshot() const {
    std::vector<Px> pixels;
    pixels.reserve(static_cast<std::size_t>(world_.width) * static_cast<std::size_t>(world_.height));
    for (A_long y = 0; y < world_.height; ++y) {
        for (A_long x = 0; x < world_.width; ++x) {
            pixels.push_back(Get(x, y));
        }
    }
    return pixels;
}

std::vector<std::uint8_t> GuardedWorld::Bytes() const {
    // Uses bytes_, so the spare byte of an empty allocation is left out and the result is then
    // empty.
    return std::vector<std::uint8_t>(storage_.get(), storage_.get() + bytes_);
}

bool SamePixelsOver(const PF_EffectWorld& a, const PF_EffectWorld& b, A_long width,
                    A_long height) {
    const bool deep = (a.world_flags & PF_WorldFlag_DEEP) != 0;
    // Tested before the size, so worlds of different depth differ even over an empty area.
    if (deep != ((b.world_flags & PF_WorldFlag_DEEP) != 0)) {
        return false;
    }
    if (width <= 0 || height <= 0) {
        return true;
    }
    // Compared row by row because the two worlds may have different strides or directions, and
    // their padding must not count.
    const std::size_t bytes = static_cast<std::size_t>(width) * PixelSize(deep);
    for (A_long y = 0; y < height; ++y) {
        const auto* ra = static_cast<const std::uint8_t*>(a.data) +
                         static_cast<std::ptrdiff_t>(y) * a.rowbytes;
        const auto* rb = static_cast<const std::uint8_t*>(b.data) +
                         static_cast<std::ptrdiff_t>(y) * b.rowbytes;
        if (std::memcmp(ra, rb, bytes) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace refhost::strict
