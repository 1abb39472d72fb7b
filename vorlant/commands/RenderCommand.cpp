#include <cstdio>

#include "refhost/module/ModuleLoader.h"
#include "vorlant/cli/Errors.h"
#include "vorlant/comp/CompFile.h"
#include "vorlant/commands/Commands.h"
#include "vorlant/render/RenderJob.h"

namespace vorlant {
namespace {

Composition SingleInput(const Arguments& args) {
    Composition comp;
    LayerSpec layer;
    layer.source = args.input;
    EffectSettings effect;
    if (args.instance) effect.instance = *args.instance;
    if (args.transfer) effect.transfer = *args.transfer;
    if (args.clear_to) effect.clear_to = *args.clear_to;
    if (args.accumulation) effect.accumulation = {Keyframe{0, *args.accumulation}};
    layer.effect = effect;
    comp.layers.push_back(layer);
    return comp;
}

}  // namespace

std::string ModulePath(const Arguments& args) {
    return args.module.empty() ? refhost::DefaultModulePath() : args.module;
}

void RunRenderCommand(const Arguments& args, const Environment& env) {
    Composition comp = args.comp_file.empty() ? SingleInput(args) : ReadCompFile(args.comp_file);
    if (!args.output.empty()) comp.output = args.output;
    if (args.depth) comp.depth = *args.depth;
    if (args.frames) {
        comp.first = args.frames->first;
        comp.last = args.frames->last;
    }
    if (args.fps) comp.rate = Rate{static_cast<std::int64_t>(*args.fps * 1000.0 + 0.5), 1000};

    RenderSettings settings;
    settings.module_path = ModulePath(args);
    settings.preroll = !args.no_preroll;
    settings.overwrite = args.overwrite;
    settings.threads = args.threads;
    settings.progress = env.stderr_is_terminal && !args.quiet;
    const RenderSummary done = RunRender(comp, settings);
    if (!args.quiet) {
        std::printf("vorlant: wrote frames %lld-%lld to %s\n", static_cast<long long>(done.first),
                    static_cast<long long>(done.last), EscapeControls(done.output).c_str());
    }
}

}  // namespace vorlant
