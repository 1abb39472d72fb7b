/*
 * Builds a composition from the command-line arguments, either one layer around the input or the
 * contents of a comp file, and hands it to RunRender. Arguments that are set then replace the
 * composition's output, depth and rate. Both ways of building it ask for the effect menus through
 * one callback, which loads them on first use and keeps them. With a comp file, the output is
 * checked against that file before the render starts.
 */
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "refhost/module/ModuleLoader.h"
#include "vorlant/run/Errors.h"
#include "vorlant/cli/ModuleLocation.h"
#include "vorlant/comp/CompFile.h"
#include "vorlant/commands/Commands.h"
#include "vorlant/commands/ToolDefaults.h"
#include "vorlant/io/FrameSink.h"
#include "vorlant/io/OutputFiles.h"
#include "vorlant/run/Interrupt.h"
#include "vorlant/job/RenderJob.h"

namespace vorlant {
namespace {

Composition SingleInput(const Arguments& args, const MenuSource& menus) {
    const EffectOptions options = ResolveEffectOptions(args, menus);
    Composition comp;
    LayerSpec layer;
    layer.source = args.input;
    layer.start = args.start_number;
    EffectSettings effect;
    effect.instance = options.instance.value_or(kToolInstance);
    effect.transfer = options.transfer.value_or(kToolTransfer);
    effect.clear_to = options.clear_to.value_or(kToolClearTo);
    // A fixed percent is stored as one keyframe at frame 0, which holds for later frames too.
    effect.accumulation = {refhost::Keyframe{0, args.accumulation.value_or(kToolAccumulation)}};
    layer.effect = effect;
    comp.layers.push_back(layer);
    return comp;
}

// The comp file is an input too: an output that names it (through any path
// or link) is refused before anything is read or made. What else is wrong
// with the output is left to the render to report, in its order.
void RefuseOutputOverComp(const std::string& output, const std::string& comp_file) {
    FileId comp_id;
    if (output.empty() || !IdentifyFile(comp_file, &comp_id)) return;
    std::vector<std::string> existing;
    try {
        // The range to render is not settled yet, so the sink is asked about frame 0 up to the
        // largest 64-bit number.
        existing = MakeSink(output, SinkFormat{})
                       ->Existing(0, std::numeric_limits<std::int64_t>::max());
    } catch (const std::exception&) {
        return;
    }
    for (const std::string& path : existing) {
        FileId id;
        if (IdentifyFile(path, &id) && id == comp_id) {
            throw UsageError(path + ": is the comp file, an input; refusing to write over it");
        }
    }
}

}  // namespace

std::string ModulePath(const Arguments& args) {
    return args.module.empty() ? FindModule() : args.module;
}

void RunRenderCommand(const Arguments& args, const Environment& env) {
    // Until the output is opened a stop leaves nothing behind; from then on
    // the output says what it kept.
    ReportStopOutcome("nothing was written");
    // Declared outside the callback because the callback returns a reference into it, which must
    // stay valid while the composition is built.
    std::optional<EffectMenus> menus;
    const MenuSource menu_source = [&]() -> const EffectMenus& {
        if (!menus) menus = LoadEffectMenus(ModulePath(args));
        return *menus;
    };
    Composition comp = args.comp_file.empty() ? SingleInput(args, menu_source)
                                              : ReadCompFile(args.comp_file, menu_source);
    // This has to come before the check below, so that the check sees the output that will really
    // be written and not one the arguments have replaced.
    if (!args.output.empty()) comp.output = args.output;
    if (!args.comp_file.empty()) RefuseOutputOverComp(comp.output, args.comp_file);
    if (args.depth) comp.depth = *args.depth;
    if (args.fps) comp.rate = *args.fps;

    RenderSettings settings;
    settings.module_path = ModulePath(args);
    if (args.frames) {
        settings.first = args.frames->first;
        settings.last = args.frames->last;
    }
    settings.preroll = !args.no_preroll;
    settings.overwrite = args.overwrite;
    settings.threads = args.threads;
    settings.video = args.video;
    // Progress needs both a terminal on stderr and no quiet option.
    settings.progress = env.stderr_is_terminal && !args.quiet;
    const RenderSummary done = RunRender(comp, settings);
    if (!args.quiet) {
        std::printf("vorlant: wrote frames %lld-%lld to %s\n", static_cast<long long>(done.first),
                    static_cast<long long>(done.last), EscapeControls(done.output).c_str());
    }
}

}  // namespace vorlant
