#include "vorlant/render/RenderJob.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include "controls/ParamIndex.h"
#include "refhost/comp/LayerStack.h"
#include "refhost/pixels/PixelThreads.h"
#include "refhost/session/Session.h"
#include "vorlant/cli/Errors.h"
#include "vorlant/io/FrameSink.h"
#include "vorlant/io/FrameSource.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/render/FrameWriter.h"
#include "vorlant/render/Interrupt.h"
#include "vorlant/render/LayerFrames.h"
#include "vorlant/render/Progress.h"
#include "vorlant/render/Threads.h"

namespace vorlant {
namespace {

std::string LayerPrefix(const LayerSpec& layer) {
    return layer.name.empty() ? std::string() : "layer '" + layer.name + "': ";
}

std::vector<std::unique_ptr<FrameSource>> OpenSources(const Composition& comp) {
    std::vector<std::unique_ptr<FrameSource>> sources;
    for (const LayerSpec& layer : comp.layers) {
        try {
            sources.push_back(OpenSource(layer.source));
        } catch (const InputError& e) {
            throw InputError(LayerPrefix(layer) + e.what());
        }
    }
    return sources;
}

// The module's time base for a frame rate: frame k is at k x time_step
// units of 1 / time_scale seconds.
refhost::TimeBase TimeBaseFor(Rate rate) {
    const std::int64_t g = std::gcd(rate.num, rate.den);
    std::int64_t scale = rate.num / g;
    std::int64_t step = rate.den / g;
    while (scale > 0x7FFFFFFF || step > 0x7FFFFFFF) {
        scale /= 2;
        step = std::max<std::int64_t>(1, step / 2);
    }
    return refhost::TimeBase{static_cast<A_long>(step), static_cast<A_u_long>(scale)};
}

// Everything the render loop needs about one layer.
struct Layer {
    const LayerSpec* spec = nullptr;
    FrameSource* source = nullptr;
    std::unique_ptr<refhost::EffectInstance> instance;
    A_long left = 0;
    A_long top = 0;
};

void ApplyEffect(refhost::Session& session, Layer& layer) {
    const EffectSettings& effect = *layer.spec->effect;
    layer.instance = session.NewInstance();
    session.SetControl(*layer.instance, kParamInstance, effect.instance);
    session.SetControl(*layer.instance, kParamTransfer, effect.transfer);
    session.SetControl(*layer.instance, kParamClearTo, effect.clear_to);
}

}  // namespace

RenderSummary RunRender(const Composition& comp, const RenderSettings& settings) {
    if (comp.layers.empty()) throw UsageError("nothing to render: no layers");
    if (comp.output.empty()) {
        throw UsageError("no output: give -o OUTPUT (or \"output\" in the comp file)");
    }

    const ThreadPlan plan = PlanThreads(settings.threads);
    ConfigureImageLibrary(plan.image_library);
    refhost::SetPixelThreads(plan.pixel_threads);

    // Inputs, size, depth and frame range, all before anything is made.
    std::vector<std::unique_ptr<FrameSource>> sources = OpenSources(comp);
    const SourceInfo& bottom = sources.front()->info();
    const int width = comp.width.value_or(bottom.width);
    const int height = comp.height.value_or(bottom.height);
    const bool deep = comp.depth ? *comp.depth == 16 : bottom.deep;

    std::optional<std::int64_t> shortest;
    std::optional<Rate> source_rate;
    for (const auto& source : sources) {
        if (source->info().frames) {
            shortest = std::min(shortest.value_or(*source->info().frames), *source->info().frames);
        }
        if (!source_rate && source->info().rate) source_rate = source->info().rate;
    }
    const std::int64_t first = comp.first.value_or(0);
    const std::int64_t last = comp.last ? *comp.last : shortest ? *shortest - 1 : first;
    if (last < first) {
        throw UsageError("frames " + std::to_string(first) + "-" + std::to_string(last) +
                         ": the last frame is before the first");
    }
    const std::int64_t start = settings.preroll ? 0 : first;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        try {
            sources[i]->Check(start, last);
        } catch (const InputError& e) {
            throw InputError(LayerPrefix(comp.layers[i]) + e.what());
        }
    }
    const Rate rate = comp.rate.value_or(source_rate.value_or(Rate{}));
    // Frames are taken one for one, whatever the rates: say so when a video
    // will play at another speed.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& source_rate_i = sources[i]->info().rate;
        if (source_rate_i && !(*source_rate_i == rate)) {
            std::fprintf(stderr,
                         "vorlant: warning: %s%s runs at %s fps, the composition at %s; its "
                         "frames are taken one for one\n",
                         LayerPrefix(comp.layers[i]).c_str(), sources[i]->name().c_str(),
                         RateText(*source_rate_i).c_str(), RateText(rate).c_str());
        }
    }

    // The output: never one of the inputs, never an existing file unless
    // asked.
    std::unique_ptr<FrameSink> sink =
        MakeSink(comp.output, SinkFormat{width, height, deep ? 16 : 8, rate, settings.video});
    std::vector<FileId> inputs;
    for (const auto& source : sources) {
        const std::vector<FileId> ids = source->Files(start, last);
        inputs.insert(inputs.end(), ids.begin(), ids.end());
    }
    for (const std::string& path : sink->Existing(first, last)) {
        FileId id;
        if (IdentifyFile(path, &id) && std::find(inputs.begin(), inputs.end(), id) != inputs.end()) {
            throw UsageError(path + ": is also an input; refusing to write over it");
        }
    }

    // The module, its instances and the layers' places.
    std::unique_ptr<refhost::Session> session;
    std::vector<Layer> layers(comp.layers.size());
    try {
        session = std::make_unique<refhost::Session>(settings.module_path, TimeBaseFor(rate));
        for (std::size_t i = 0; i < layers.size(); ++i) {
            Layer& layer = layers[i];
            layer.spec = &comp.layers[i];
            layer.source = sources[i].get();
            const SourceInfo& info = layer.source->info();
            const std::int64_t x = layer.spec->position ? layer.spec->position->x : width / 2;
            const std::int64_t y = layer.spec->position ? layer.spec->position->y : height / 2;
            layer.left = static_cast<A_long>(x - info.width / 2);
            layer.top = static_cast<A_long>(y - info.height / 2);
            if (layer.spec->effect) ApplyEffect(*session, layer);
        }
    } catch (const refhost::ModuleLoadError& e) {
        throw ModuleError(OneLine(e.what()));
    } catch (const refhost::CommandError& e) {
        throw ModuleError(OneLine(e.what()));
    }

    sink->Open(first, last, settings.overwrite);

    // Decode ahead and encode behind; render here, in order.
    WorkQueue pool(plan.io_workers);
    std::vector<std::unique_ptr<WorkQueue>> serial;  // one per stream that must stay in order
    auto queue_for = [&](bool random_access) -> WorkQueue& {
        if (random_access) return pool;
        serial.push_back(std::make_unique<WorkQueue>(1));
        return *serial.back();
    };
    // The memory budget is shared equally by the streams of frames in
    // flight: each layer that is not a still (decoded once), and the output.
    std::size_t streams = 1;
    for (const Layer& layer : layers) streams += layer.source->info().frames ? 1 : 0;
    std::vector<std::unique_ptr<LayerFrames>> frames;
    for (Layer& layer : layers) {
        const std::size_t ahead =
            FramesInFlight(plan, DecodeBytes(layer.source->info(), deep), streams);
        frames.push_back(std::make_unique<LayerFrames>(
            *layer.source, queue_for(layer.source->RandomAccess()), deep, start, last, ahead));
    }
    FrameWriter writer(*sink, queue_for(sink->RandomAccess()),
                       FramesInFlight(plan, EncodeBytes(width, height, deep), streams));
    Progress progress(last - start + 1, settings.progress);

    // A video may end before the frame count its packets promised; then
    // `ended` is the first frame one of the sources does not have.
    std::optional<std::int64_t> ended;
    std::string end_message;
    std::int64_t end = last;  // the last frame rendered
    try {
        std::vector<SharedWorld> inputs_now(layers.size());
        std::vector<refhost::StackLayer> stack(layers.size());
        // Frame k of every layer, false when a source has ended.
        auto take = [&](std::int64_t k) {
            for (std::size_t i = 0; i < layers.size(); ++i) {
                try {
                    inputs_now[i] = frames[i]->Take(k);
                } catch (const SourceEnded& e) {
                    end_message = LayerPrefix(*layers[i].spec) + layers[i].source->name() +
                                  ": frame " + std::to_string(comp.last ? last : first) +
                                  " is beyond the end (the video has " +
                                  std::to_string(e.frames()) + " frames)";
                    return false;
                } catch (const InputError& e) {
                    throw InputError(LayerPrefix(*layers[i].spec) + e.what());
                }
                Layer& layer = layers[i];
                if (layer.instance) {
                    const double percent = AccumulationAt(layer.spec->effect->accumulation, k);
                    session->SetControl(*layer.instance, kParamAccumulation, PercentToFixed(percent));
                }
                stack[i] = refhost::StackLayer{layer.instance.get(), inputs_now[i]->get(),
                                               layer.left, layer.top};
            }
            return true;
        };
        for (std::int64_t k = start; k <= last; ++k) {
            ThrowIfInterrupted();
            if (!take(k)) {
                ended = k;
                break;
            }
            auto result = std::make_shared<refhost::OwnedWorld>(width, height, deep);
            refhost::StackFailure failure;
            if (refhost::RenderStack(*session, stack, static_cast<A_long>(k), **result, &failure) !=
                PF_Err_NONE) {
                const std::string message = OneLine(failure.message);
                throw ModuleError("frame " + std::to_string(k) + ": " +
                                  LayerPrefix(*layers[failure.layer].spec) + "render failed with code " +
                                  std::to_string(failure.code) +
                                  (message.empty() ? "" : ": " + message));
            }
            if (k >= first) writer.Submit(k, std::move(result));
            progress.Done(k - start + 1);
        }
        // Nothing written: as if the range had been refused beforehand.
        if (ended && *ended <= first) throw InputError(end_message);
        writer.Drain();
        sink->Finish();
    } catch (...) {
        progress.Clear();
        writer.DrainQuietly();
        sink->Abort();
        throw;
    }
    progress.Clear();
    if (ended) {
        // Every frame before the end is complete and in place. Without a
        // range the render is done; a range that goes on is still an error.
        end = *ended - 1;
        if (comp.last) {
            throw InputError(end_message + "; frames " + std::to_string(first) + "-" +
                             std::to_string(end) + " are written to " + comp.output);
        }
    }
    return RenderSummary{first, end, end - start + 1, comp.output};
}

}  // namespace vorlant
