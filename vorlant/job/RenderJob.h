// Renders a composition through the module: checks everything that can be
// checked before the first frame (sources, frame range, output), loads the
// module, then renders frame after frame in order, with decoding ahead and
// encoding behind on worker threads.
#ifndef VORLANT_TOOL_JOB_RENDER_JOB_H
#define VORLANT_TOOL_JOB_RENDER_JOB_H

#include <cstdint>
#include <optional>
#include <string>

#include "vorlant/comp/Composition.h"
#include "vorlant/io/Video.h"

namespace vorlant {

struct RenderSettings {
    std::string module_path;
    // The frames written (--frames), in the composition's numbers; default:
    // all of them. The first may not be before the composition's first
    // frame, the last not after a last frame the comp file gives.
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
    // Render the frames from the composition's first frame to first-1
    // before, unwritten, so that the frames written are those of a whole
    // render.
    bool preroll = true;
    bool overwrite = false;  // replace existing output files
    std::optional<unsigned> threads;
    bool progress = false;   // show progress on stderr
    VideoOptions video;      // how a video output is encoded
};

// What a finished render did.
struct RenderSummary {
    std::int64_t first = 0;
    std::int64_t last = 0;      // the last frame written: without a range, a
                                // video's last frame that decodes
    std::int64_t rendered = 0;  // pre-roll included
    std::string output;
};

// Renders comp (whose output must be set), its layers placed in time as
// Timeline.h says. Each trail buffer named by the layers' effects is its own
// load of the module (its own refhost::Session, global setup and global
// data). Without a last frame (comp.last, settings.last) it renders to the
// end of the shortest source; a video whose frames run
// out before its packets promised ends the render there, as a success.
// Throws UsageError, InputError, OutputError, ModuleError or Interrupted.
// What is found before rendering leaves nothing written; afterwards, the
// frames finished before the failure stay, each complete, and nothing else
// is left, except that a video source ending before an explicit last frame
// first finishes the output with the frames before its end (the message
// says which).
RenderSummary RunRender(const Composition& comp, const RenderSettings& settings);

}  // namespace vorlant

#endif
