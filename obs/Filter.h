// The OBS video filter "vorlant_filter": one effect instance of a trail
// buffer's shared session on one source.
//
// Each video frame, at its first draw after OBS's video tick, the filter
// renders its parent into a texture, stages it down to memory, converts it
// to a straight-alpha world (obs/Premultiplied.h), has the module render
// the frame through the buffer's session (refhost::Session::Render), and
// uploads the result to a texture that it draws with premultiplied blending
// (one, one minus source alpha). Later draws in the same tick draw that
// texture again (obs/TrailClock.h). Canvases of 8 bits go through GS_RGBA
// textures and 8-bit worlds, canvases with a 10-bit or deeper output format
// through GS_RGBA16 textures and 16-bit worlds.
//
// Threads: OBS creates, updates and destroys filters on its UI thread (or
// whatever thread the program uses) and ticks and draws them on its graphics
// thread. The settings an update brings are handed to the graphics thread
// through a lock and applied at the next draw; the module is only ever
// entered with the buffer's session lock held.
#ifndef VORLANT_OBS_FILTER_H
#define VORLANT_OBS_FILTER_H

namespace vorlant_obs {

// Registers the filter's source info with libobs (from obs_module_load).
void RegisterFilter();

}  // namespace vorlant_obs

#endif
