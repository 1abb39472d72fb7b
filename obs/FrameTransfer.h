// The filter's two trips of a frame between the graphics card and memory:
// down from a texture to a straight-alpha world, and back up from a world to
// a texture, each with its conversion (obs/Premultiplied.h).
//
// Both run inside libobs's graphics context (obs_enter_graphics, or a
// source's render callback) and split their conversion's rows across the
// pixel threads in force on the calling thread (PixelSettingsScope).
#ifndef VORLANT_OBS_FRAME_TRANSFER_H
#define VORLANT_OBS_FRAME_TRANSFER_H

#include <obs-module.h>

#include <cstddef>
#include <cstdint>

#include "host/PF_World.h"

namespace vorlant_obs {

// Reads texture back into world: stages it into stage, maps the surface
// (which waits for the graphics card to finish drawing the texture), fills
// world from its premultiplied rows and unmaps it. The texture, the surface
// and the world are the same size, in the format of the world's depth
// (GS_RGBA for 8 bits, GS_RGBA16 for 16). Returns false, world untouched,
// when the surface cannot be mapped.
bool DownloadToWorld(gs_stagesurf_t* stage, gs_texture_t* texture, PF_EffectWorld& world);

// Writes world as premultiplied rows into rows (row_bytes apart, at least
// world's height of them) and uploads those to texture, a dynamic texture
// of the world's size in the format of its depth.
void UploadFromWorld(const PF_EffectWorld& world, std::uint8_t* rows, std::size_t row_bytes,
                     gs_texture_t* texture);

}  // namespace vorlant_obs

#endif
