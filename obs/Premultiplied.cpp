#include "obs/Premultiplied.h"

#include "refhost/convert/PixelConvert.h"
#include "refhost/world/World.h"

namespace vorlant_obs {

void PremultipliedRowsToWorld(const std::uint8_t* data, std::size_t row_bytes,
                              PF_EffectWorld& world) {
    const bool deep = refhost::IsDeep(world);
    for (A_long y = 0; y < world.height; ++y) {
        const std::uint8_t* row = data + static_cast<std::size_t>(y) * row_bytes;
        if (deep) {
            const auto* in = reinterpret_cast<const std::uint16_t*>(row);
            auto* out = refhost::Row<PF_Pixel16>(world, y);
            for (A_long x = 0; x < world.width; ++x, in += 4) {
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
                const std::uint8_t a = in[3];
                out[x].alpha = a;
                out[x].red = Straight8(in[0], a);
                out[x].green = Straight8(in[1], a);
                out[x].blue = Straight8(in[2], a);
            }
        }
    }
}

void WorldToPremultipliedRows(const PF_EffectWorld& world, std::uint8_t* data,
                              std::size_t row_bytes) {
    const bool deep = refhost::IsDeep(world);
    for (A_long y = 0; y < world.height; ++y) {
        std::uint8_t* row = data + static_cast<std::size_t>(y) * row_bytes;
        if (deep) {
            auto* out = reinterpret_cast<std::uint16_t*>(row);
            const auto* in = refhost::Row<const PF_Pixel16>(world, y);
            for (A_long x = 0; x < world.width; ++x, out += 4) {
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
}

}  // namespace vorlant_obs
