/*
 * Each conversion splits the frame into row ranges and converts a range through a header that
 * points into the shared pixels. The same first row offsets both the world and the host's buffer,
 * so source and destination rows stay paired.
 */
#include "frei0r/PixelBands.h"

#include "refhost/convert/PixelConvert.h"
#include "refhost/pixels/PixelThreads.h"

namespace vorlant_frei0r {
namespace {

// Rows [first, end) of world as a world of their own.
PF_EffectWorld Band(const PF_EffectWorld& world, long first, long end) {
    // Copies only the header, so writes through a band land in the world itself. With first 10,
    // end 25 and rowbytes 256, data moves on 2560 bytes and height becomes 15.
    PF_EffectWorld band = world;
    band.data = reinterpret_cast<PF_PixelPtr>(reinterpret_cast<char*>(world.data) +
                                              first * static_cast<long>(world.rowbytes));
    band.height = static_cast<A_long>(end - first);
    // Band rows count from 0 again, so the copied extent no longer fits.
    band.extent_hint = {0, 0, band.width, band.height};
    return band;
}

}  // namespace

void RgbaToWorld(const std::uint32_t* rows, std::size_t row_bytes, PF_EffectWorld& world) {
    refhost::pixels::ForEachRowBand(world.height, row_bytes, [&](long first, long end) {
        PF_EffectWorld band = Band(world, first, end);
        refhost::SampleRows samples;
        samples.data = reinterpret_cast<const char*>(rows) + static_cast<std::size_t>(first) * row_bytes;
        samples.row_bytes = row_bytes;
        refhost::SampleRowsToWorld(samples, band);
    });
}

void WorldToRgba(const PF_EffectWorld& world, std::uint32_t* rows, std::size_t row_bytes) {
    refhost::pixels::ForEachRowBand(world.height, row_bytes, [&](long first, long end) {
        const PF_EffectWorld band = Band(world, first, end);
        refhost::WorldToRgbaRows(band, reinterpret_cast<char*>(rows) +
                                           static_cast<std::size_t>(first) * row_bytes,
                                 row_bytes);
    });
}

}  // namespace vorlant_frei0r
