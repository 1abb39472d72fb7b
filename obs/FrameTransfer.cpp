/*
 * Moves pixels between a texture and a world by way of rows in memory, leaving the conversion of
 * those rows to the premultiplied helpers.
 */
#include "obs/FrameTransfer.h"

#include "obs/Premultiplied.h"

namespace vorlant_obs {

bool DownloadToWorld(gs_stagesurf_t* stage, gs_texture_t* texture, PF_EffectWorld& world) {
    gs_stage_texture(stage, texture);
    std::uint8_t* data = nullptr;
    std::uint32_t linesize = 0;
    if (!gs_stagesurface_map(stage, &data, &linesize)) return false;
    // The mapped rows can be read only until the unmap, and linesize may exceed the packed row.
    PremultipliedRowsToWorld(data, linesize, world);
    gs_stagesurface_unmap(stage);
    return true;
}

void UploadFromWorld(const PF_EffectWorld& world, std::uint8_t* rows, std::size_t row_bytes,
                     gs_texture_t* texture) {
    WorldToPremultipliedRows(world, rows, row_bytes);
    gs_texture_set_image(texture, rows, static_cast<std::uint32_t>(row_bytes), false);
}

}  // namespace vorlant_obs
