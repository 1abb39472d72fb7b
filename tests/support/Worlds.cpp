/*
 * Fills, compares, hashes, copies and composites pixel worlds of 8-bit or deep channels. The
 * functions go row by row through refhost's row helpers, so worlds with different row padding can
 * be handled together and the padding never counts. Filling, comparing and hashing work on the
 * stored integers. ModelSourceOver instead turns pixels into fractions with Read, blends them in
 * double precision and rounds back with Write, and LargestDifference then measures how far another
 * result is from that model.
 */
#include "tests/support/Worlds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

namespace testhost {
namespace {

// Pixel must match the world's depth, which callers settle with IsDeep first. The order is fixed,
// top to bottom and left to right, and FillRandom relies on it to repeat its pattern.
template <typename Pixel, typename F>
void ForEachPixel(PF_EffectWorld& world, F f) {
    for (A_long y = 0; y < world.height; ++y) {
        Pixel* row = refhost::Row<Pixel>(world, y);
        for (A_long x = 0; x < world.width; ++x) f(row[x]);
    }
}

// Width times pixel size, without padding: 10 pixels of 4 bytes use 40 bytes even if the rows lie
// 64 apart.
std::size_t RowBytesUsed(const PF_EffectWorld& w) {
    return static_cast<std::size_t>(w.width) * refhost::PixelBytes(w);
}

}  // namespace

// The same seed, size and depth repeat the same pixels within one standard library. The
// distribution's algorithm differs between libraries, so a hash of the result should not be fixed
// in a test meant for several.
void FillRandom(PF_EffectWorld& world, std::uint32_t seed) {
    std::mt19937 rng(seed);
    if (refhost::IsDeep(world)) {
        std::uniform_int_distribution<int> d(0, PF_MAX_CHAN16);
        ForEachPixel<PF_Pixel16>(world, [&](PF_Pixel16& p) {
            // Braces evaluate their elements left to right, so the draws go to the channels in a
            // fixed order.
            p = {static_cast<A_u_short>(d(rng)), static_cast<A_u_short>(d(rng)),
                 static_cast<A_u_short>(d(rng)), static_cast<A_u_short>(d(rng))};
        });
    } else {
        // Draws int because the standard does not allow the distribution over 8-bit types.
        std::uniform_int_distribution<int> d(0, PF_MAX_CHAN8);
        ForEachPixel<PF_Pixel8>(world, [&](PF_Pixel8& p) {
            p = {static_cast<uint8_t>(d(rng)), static_cast<uint8_t>(d(rng)),
                 static_cast<uint8_t>(d(rng)), static_cast<uint8_t>(d(rng))};
        });
    }
}

void FillSolid(PF_EffectWorld& world, PF_Pixel8 value) {
    if (refhost::IsDeep(world)) {
        // Adding 127 before dividing rounds to nearest: 255 gives 32768, 128 gives 16448 and 1
        // gives 129. The product stays below 8.4 million, well within int.
        auto wide = [](uint8_t v) { return static_cast<A_u_short>((v * 32768 + 127) / 255); };
        const PF_Pixel16 p{wide(value.alpha), wide(value.red), wide(value.green), wide(value.blue)};
        ForEachPixel<PF_Pixel16>(world, [&](PF_Pixel16& px) { px = p; });
    } else {
        ForEachPixel<PF_Pixel8>(world, [&](PF_Pixel8& px) { px = value; });
    }
}

bool SamePixels(const PF_EffectWorld& a, const PF_EffectWorld& b) {
    // Must come first, because the loop uses a's size and row length for both worlds.
    if (a.width != b.width || a.height != b.height || refhost::IsDeep(a) != refhost::IsDeep(b)) {
        return false;
    }
    for (A_long y = 0; y < a.height; ++y) {
        // Compares raw bytes, so colours that differ under zero alpha count as a difference.
        if (std::memcmp(refhost::RowAddress(a, y), refhost::RowAddress(b, y), RowBytesUsed(a)) != 0) {
            return false;
        }
    }
    return true;
}

std::string FirstDifference(const PF_EffectWorld& a, const PF_EffectWorld& b) {
    std::ostringstream out;
    if (a.width != b.width || a.height != b.height || refhost::IsDeep(a) != refhost::IsDeep(b)) {
        out << "shapes differ: " << a.width << "x" << a.height << (refhost::IsDeep(a) ? " deep" : "")
            << " vs " << b.width << "x" << b.height << (refhost::IsDeep(b) ? " deep" : "");
        return out.str();
    }
    const bool deep = refhost::IsDeep(a);
    for (A_long y = 0; y < a.height; ++y) {
        for (A_long x = 0; x < a.width; ++x) {
            // Both depths are widened to int to share one comparison and one message; streamed
            // directly, 8-bit channels would print as characters.
            int pa[4], pb[4];
            if (deep) {
                const PF_Pixel16 p = refhost::Row<PF_Pixel16>(a, y)[x];
                const PF_Pixel16 q = refhost::Row<PF_Pixel16>(b, y)[x];
                int va[4] = {p.alpha, p.red, p.green, p.blue}, vb[4] = {q.alpha, q.red, q.green, q.blue};
                std::memcpy(pa, va, sizeof pa);
                std::memcpy(pb, vb, sizeof pb);
            } else {
                const PF_Pixel8 p = refhost::Row<PF_Pixel8>(a, y)[x];
                const PF_Pixel8 q = refhost::Row<PF_Pixel8>(b, y)[x];
                int va[4] = {p.alpha, p.red, p.green, p.blue}, vb[4] = {q.alpha, q.red, q.green, q.blue};
                std::memcpy(pa, va, sizeof pa);
                std::memcpy(pb, vb, sizeof pb);
            }
            if (std::memcmp(pa, pb, sizeof pa) != 0) {
                out << "pixel (" << x << ", " << y << "): argb(" << pa[0] << "," << pa[1] << ","
                    << pa[2] << "," << pa[3] << ") vs argb(" << pb[0] << "," << pb[1] << ","
                    << pb[2] << "," << pb[3] << ")";
                return out.str();
            }
        }
    }
    return "no difference";
}

// Neither size nor depth enters the hash, so a 2x8 and a 4x4 world with the same bytes in the same
// order hash alike. Deep channels are hashed in the machine's byte order. The multiplication wraps
// modulo 2^64, as the algorithm expects.
std::uint64_t PixelHash(const PF_EffectWorld& world) {
    // FNV-1a over the pixel bytes, row by row.
    std::uint64_t h = 1469598103934665603ull;
    for (A_long y = 0; y < world.height; ++y) {
        const std::uint8_t* row = refhost::RowAddress(world, y);
        for (std::size_t i = 0; i < RowBytesUsed(world); ++i) {
            h = (h ^ row[i]) * 1099511628211ull;
        }
    }
    return h;
}

// Copies by rows because the new world may space its rows differently from the source.
refhost::OwnedWorld Clone(const PF_EffectWorld& world) {
    refhost::OwnedWorld copy(world.width, world.height, refhost::IsDeep(world));
    for (A_long y = 0; y < world.height; ++y) {
        std::memcpy(refhost::RowAddress(*copy, y), refhost::RowAddress(world, y), RowBytesUsed(world));
    }
    return copy;
}

namespace {

// One pixel as fractions of full scale, 0 to 1, with colours not multiplied by alpha.
struct Channels {
    double a, r, g, b;
};

// Does no bounds check; callers keep x and y inside the world.
Channels Read(const PF_EffectWorld& w, A_long x, A_long y) {
    if (refhost::IsDeep(w)) {
        const PF_Pixel16 p = refhost::Row<PF_Pixel16>(w, y)[x];
        return {p.alpha / 32768.0, p.red / 32768.0, p.green / 32768.0, p.blue / 32768.0};
    }
    const PF_Pixel8 p = refhost::Row<PF_Pixel8>(w, y)[x];
    return {p.alpha / 255.0, p.red / 255.0, p.green / 255.0, p.blue / 255.0};
}

void Write(PF_EffectWorld& w, A_long x, A_long y, const Channels& c) {
    const double full = refhost::IsDeep(w) ? 32768.0 : 255.0;
    // Clamping first keeps small floating-point overshoot from passing full scale, where the
    // narrowing cast could wrap. Halves round up: 0.5 in 8 bits is 127.5 and becomes 128.
    const auto level = [&](double v) { return std::lround(std::clamp(v, 0.0, 1.0) * full); };
    if (refhost::IsDeep(w)) {
        refhost::Row<PF_Pixel16>(w, y)[x] = {
            static_cast<A_u_short>(level(c.a)), static_cast<A_u_short>(level(c.r)),
            static_cast<A_u_short>(level(c.g)), static_cast<A_u_short>(level(c.b))};
    } else {
        refhost::Row<PF_Pixel8>(w, y)[x] = {
            static_cast<std::uint8_t>(level(c.a)), static_cast<std::uint8_t>(level(c.r)),
            static_cast<std::uint8_t>(level(c.g)), static_cast<std::uint8_t>(level(c.b))};
    }
}

}  // namespace

void ModelSourceOver(const PF_EffectWorld& layer, A_long left, A_long top, PF_EffectWorld& dst) {
    for (A_long y = 0; y < layer.height; ++y) {
        for (A_long x = 0; x < layer.width; ++x) {
            const A_long dx = left + x, dy = top + y;
            // The layer may hang over any edge of dst. With left = -2 its columns 0 and 1 are
            // skipped and column 2 lands on column 0.
            if (dx < 0 || dy < 0 || dx >= dst.width || dy >= dst.height) continue;
            const Channels s = Read(layer, x, y);
            const Channels b = Read(dst, dx, dy);
            // Deep example: alpha 16384 with red 32768 over alpha 16384 with red 0 gives ao = 0.5
            // + 0.5 * 0.5 = 0.75 and red = 0.5 / 0.75, stored as 24576 and 21845.
            const double ao = s.a + b.a * (1 - s.a);
            // Avoids dividing by zero in mix, and clears any colour dst held under zero alpha.
            if (ao <= 0) {
                Write(dst, dx, dy, {0, 0, 0, 0});
                continue;
            }
            const auto mix = [&](double cs, double cb) { return (s.a * cs + b.a * (1 - s.a) * cb) / ao; };
            Write(dst, dx, dy, {ao, mix(s.r, b.r), mix(s.g, b.g), mix(s.b, b.b)});
        }
    }
}

// Walks b by a's size and depth, so the caller must ensure they match. The result is in stored
// levels, up to 255 or 32768 by depth, and 0 for an empty world.
int LargestDifference(const PF_EffectWorld& a, const PF_EffectWorld& b) {
    int largest = 0;
    const bool deep = refhost::IsDeep(a);
    for (A_long y = 0; y < a.height; ++y) {
        for (A_long x = 0; x < a.width; ++x) {
            int d[4];
            if (deep) {
                // Channels are promoted to int before subtracting, so 3 - 5 is -2 and counts as 2
                // instead of wrapping.
                const PF_Pixel16 p = refhost::Row<PF_Pixel16>(a, y)[x], q = refhost::Row<PF_Pixel16>(b, y)[x];
                d[0] = p.alpha - q.alpha, d[1] = p.red - q.red, d[2] = p.green - q.green, d[3] = p.blue - q.blue;
            } else {
                const PF_Pixel8 p = refhost::Row<PF_Pixel8>(a, y)[x], q = refhost::Row<PF_Pixel8>(b, y)[x];
                d[0] = p.alpha - q.alpha, d[1] = p.red - q.red, d[2] = p.green - q.green, d[3] = p.blue - q.blue;
            }
            for (const int v : d) largest = std::max(largest, std::abs(v));
        }
    }
    return largest;
}

}  // namespace testhost
