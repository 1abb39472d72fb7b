// Renders a composition through the module: checks everything that can be
// checked before the first frame (sources, frame range, output), loads the
// module, then renders frame after frame in order, with decoding ahead and
// encoding behind on worker threads.
#ifndef VORLANT_TOOL_RENDER_RENDER_JOB_H
#define VORLANT_TOOL_RENDER_RENDER_JOB_H

#include <cstdint>
#include <optional>
#include <string>

#include "vorlant/comp/Composition.h"

namespace vorlant {

struct RenderSettings {
    std::string module_path;
    bool preroll = true;     // render frames 0 to first-1 first, unwritten
    bool overwrite = false;  // replace existing output files
    std::optional<unsigned> threads;
    bool progress = false;   // show progress on stderr
};

// What a finished render did.
struct RenderSummary {
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t rendered = 0;  // pre-roll included
    std::string output;
};

// Renders comp (whose output must be set). Throws UsageError, InputError
// (nothing is written), OutputError, ModuleError or Interrupted (frames
// finished before the failure stay, each complete; nothing else is left).
RenderSummary RunRender(const Composition& comp, const RenderSettings& settings);

}  // namespace vorlant

#endif
