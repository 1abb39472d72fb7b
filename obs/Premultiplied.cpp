/*
 * Converts whole images between premultiplied texture rows and straight-colour worlds, one
 * direction per function. Each asks the world once for its depth, which also fixes the texture
 * format, then hands its row loop to ForEachRowBand. A band finds its rows from the row number
 * alone, so bands share no running position and can run in any order. The 8-bit path to straight
 * colour reads a shared table; the other paths calculate each channel.
 */
#include "obs/Premultiplied.h"

#include <array>

#include "refhost/convert/PixelConvert.h"
#include "refhost/pixels/PixelThreads.h"
#include "refhost/world/World.h"

namespace vorlant_obs {
namespace {

// Straight8 for every (alpha, colour): one look-up instead of a division a
// channel.
using StraightTable = std::array<std::array<std::uint8_t, 256>, 256>;

// Built on the first call and kept for the process: 65536 one-byte entries. Initialisation of a
// function's static is thread-safe, so two first callers cannot see a half-filled table.
const StraightTable& Straight8Table() {
    static const StraightTable table = [] {
        StraightTable made{};
        for (int a = 0; a < 256; ++a) {
            for (int c = 0; c < 256; ++c) {
                made[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)] =
                    Straight8(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(a));
            }
        }
        return made;
    }();
    return table;
}

}  // namespace

void PremultipliedRowsToWorld(const std::uint8_t* data, std::size_t row_bytes,
                              PF_EffectWorld& world) {
    const bool deep = refhost::IsDeep(world);
    // Fetched before the bands start, so the row loops hold a plain reference and skip the
    // static's initialisation check.
    const StraightTable& straight = Straight8Table();
    refhost::pixels::ForEachRowBand(world.height, row_bytes, [&](long first, long end) {
    for (A_long y = static_cast<A_long>(first); y < end; ++y) {
        const std::uint8_t* row = data + static_cast<std::size_t>(y) * row_bytes;
        if (deep) {
            const auto* in = reinterpret_cast<const std::uint16_t*>(row);
            auto* out = refhost::Row<PF_Pixel16>(world, y);
            for (A_long x = 0; x < world.width; ++x, in += 4) {
                // Kept at texture scale, because the colours are divided by it at that scale; only
                // the stored alpha is converted. Colour equal to alpha, say 20000 under 20000,
                // becomes 32768.
                const std::uint16_t a = in[3];
                out[x].alpha = refhost::FileToWorld16(a);
                out[x].red = Straight16(in[0], a);
                out[x].green = Straight16(in[1], a);
                out[x].blue = Straight16(in[2], a);
            }
        } else {
            const std::uint8_t* in = row;
            auto* out = refhost::Row<PF_Pixel8>(world, y);
            for (A_long x = 0; x < world.width; ++x, in += 4) {
                // Alpha is the outer index, so one pixel's three look-ups stay within 256 adjacent
                // bytes. Colour 64 under alpha 128 reads 128.
                const std::array<std::uint8_t, 256>& under = straight[in[3]];
                out[x].alpha = in[3];
                out[x].red = under[in[0]];
                out[x].green = under[in[1]];
                out[x].blue = under[in[2]];
            }
        }
    }
    });
}

void WorldToPremultipliedRows(const PF_EffectWorld& world, std::uint8_t* data,
                              std::size_t row_bytes) {
    const bool deep = refhost::IsDeep(world);
    refhost::pixels::ForEachRowBand(world.height, row_bytes, [&](long first, long end) {
    for (A_long y = static_cast<A_long>(first); y < end; ++y) {
        std::uint8_t* row = data + static_cast<std::size_t>(y) * row_bytes;
        if (deep) {
            auto* out = reinterpret_cast<std::uint16_t*>(row);
            const auto* in = refhost::Row<const PF_Pixel16>(world, y);
            for (A_long x = 0; x < world.width; ++x, out += 4) {
                // The alpha is converted first and the colours are scaled by that written value,
                // so full colour 32768 comes out exactly equal to alpha and no colour exceeds it.
                const std::uint16_t a = refhost::WorldToFile16(in[x].alpha);
                out[0] = Premultiplied16(in[x].red, a);
                out[1] = Premultiplied16(in[x].green, a);
                out[2] = Premultiplied16(in[x].blue, a);
                out[3] = a;
            }
        } else {
            std::uint8_t* out = row;
            const auto* in = refhost::Row<const PF_Pixel8>(world, y);
            for (A_long x = 0; x < world.width; ++x, out += 4) {
                const std::uint8_t a = in[x].alpha;
                out[0] = Premultiplied8(in[x].red, a);
                out[1] = Premultiplied8(in[x].green, a);
                out[2] = Premultiplied8(in[x].blue, a);
                out[3] = a;
            }
        }
    }
    });
}

}  // namespace vorlant_obs
