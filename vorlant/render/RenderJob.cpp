#include "vorlant/render/RenderJob.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "refhost/pixels/PixelOps.h"
#include "refhost/pixels/PixelSettings.h"
#include "refhost/session/ControlValues.h"
#include "vorlant/run/Warning.h"
#include "vorlant/io/FrameSink.h"
#include "vorlant/io/FrameSource.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/render/VideoPlan.h"
#include "vorlant/render/FrameWriter.h"
#include "vorlant/render/LayerFrames.h"
#include "vorlant/render/RenderLayers.h"
#include "vorlant/render/Timeline.h"
#include "vorlant/render/TrailBuffers.h"
#include "vorlant/render/WorldPool.h"
#include "vorlant/run/Errors.h"
#include "vorlant/run/Progress.h"
#include "vorlant/run/Threads.h"

namespace vorlant {
namespace {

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

// Replacing some frames of an earlier, longer render leaves a sequence of
// two renders; the frames outside the range are named, not removed.
void WarnAboutOutput(const FrameSink& sink, const std::string& output, std::int64_t first,
                     std::int64_t last, bool overwrite) {
    if (!overwrite) return;
    const std::vector<std::string> inside = sink.Existing(first, last);
    if (inside.empty()) return;
    std::vector<std::string> outside;
    for (const std::string& path : sink.Existing(0, std::numeric_limits<std::int64_t>::max())) {
        if (std::find(inside.begin(), inside.end(), path) == inside.end()) outside.push_back(path);
    }
    if (outside.empty()) return;
    Warn(output + ": " + std::to_string(outside.size()) + " frame" +
         (outside.size() == 1 ? "" : "s") + " of an earlier render outside " + FrameRange(first, last) +
         " remain (" + outside.front() +
         (outside.size() == 1 ? "" : " to " + outside.back()) + ")");
}

// Frames deeper than the composition are reduced to its 8 bits.
void WarnAboutDepth(const Composition& comp, const std::vector<std::unique_ptr<FrameSource>>& sources,
                    bool deep) {
    if (deep) return;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!sources[i]->info().deep) continue;
        Warn(LayerPrefix(comp.layers[i]) + sources[i]->name() +
             ": frames of more than 8 bits are reduced to the composition's 8 bits (a depth of "
             "16 keeps them)");
    }
}

}  // namespace

RenderSummary RunRender(const Composition& comp, const RenderSettings& settings) {
    if (comp.layers.empty()) throw UsageError("nothing to render: no layers");
    if (comp.output.empty()) {
        throw UsageError("no output: give -o OUTPUT (or \"output\" in the comp file)");
    }

    const ThreadPlan plan = PlanThreads(settings.threads);
    ConfigureImageLibrary(plan.image_library, plan.memory_budget);

    // Inputs, size, depth and frame range, all before anything is made.
    std::vector<std::unique_ptr<FrameSource>> sources = OpenSources(comp);
    const SourceInfo& bottom = sources.front()->info();
    const int width = comp.width.value_or(bottom.width);
    const int height = comp.height.value_or(bottom.height);
    const bool deep = comp.depth ? *comp.depth == 16 : bottom.deep;

    std::vector<const SourceInfo*> infos;
    std::optional<Rate> source_rate;
    for (const auto& source : sources) {
        infos.push_back(&source->info());
        if (!source_rate && source->info().rate) source_rate = source->info().rate;
    }
    const Timeline timeline = PlaceLayers(comp, infos);
    if (timeline.last < timeline.first) {
        throw UsageError(FrameRange(timeline.first, timeline.last) +
                         ": the last frame is before the first");
    }
    const std::int64_t first = settings.first.value_or(timeline.first);
    const std::int64_t last = settings.last.value_or(timeline.last);
    if (last < first) {
        throw UsageError("frames " + std::to_string(first) + "-" + std::to_string(last) +
                         ": the last frame is before the first");
    }
    if (first < timeline.first) {
        throw UsageError("--frames " + std::to_string(first) + "-" + std::to_string(last) +
                         ": the first frame is " + std::to_string(timeline.first) +
                         " (where the trail starts)");
    }
    if (comp.last && last > timeline.last) {
        throw UsageError("--frames " + std::to_string(first) + "-" + std::to_string(last) +
                         ": the composition ends at frame " + std::to_string(timeline.last));
    }
    const Rate rate = comp.rate.value_or(source_rate.value_or(Rate{}));
    const refhost::TimeBase time_base = refhost::TimeBaseForRate(rate.num, rate.den);
    // The module's time, (k - first) x time_step, must fit its 32-bit field.
    if (!refhost::FitsModuleTime(time_base, timeline.first, last)) {
        throw UsageError(FrameRange(first, last) + ": frame " + std::to_string(last) +
                         " is too far from the first frame, " + std::to_string(timeline.first) +
                         ", for the module's time at this frame rate");
    }
    const std::int64_t start = refhost::PrerollStart(timeline.first, first, settings.preroll);
    // A last frame asked for: a video that ends before it is an error.
    const bool given_last = settings.last || comp.last;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::int64_t layer_start = timeline.starts[i];
        try {
            if (sources[i]->info().frames && start < layer_start) {
                throw InputError(sources[i]->name() + ": its first frame is at " +
                                 std::to_string(layer_start) + ", after frame " +
                                 std::to_string(start) +
                                 (start < first ? " where the pre-roll starts" : ""));
            }
            const SourceInfo& info = sources[i]->info();
            if (info.frames && info.frames_exact && !info.first_number && layer_start != 0 &&
                last - layer_start >= *info.frames) {
                throw InputError(sources[i]->name() + ": " +
                                 BeyondTheEnd(last, *info.frames, layer_start));
            }
            sources[i]->Check(start - layer_start, last - layer_start);
        } catch (const InputError& e) {
            throw InputError(LayerPrefix(comp.layers[i]) + e.what());
        }
    }
    // Frames are taken one for one, whatever the rates: say so when a video
    // will play at another speed.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& layer_rate = sources[i]->info().rate;
        if (layer_rate && !(*layer_rate == rate)) {
            Warn(LayerPrefix(comp.layers[i]) + sources[i]->name() + " runs at " +
                 RateText(*layer_rate) + " fps, the composition at " + RateText(rate) +
                 "; its frames are taken one for one");
        }
    }

    // The output: never one of the inputs, never an existing file unless
    // asked.
    VideoOptions video = settings.video;
    video.audio = PlanAudio(comp, sources, timeline.starts, first, rate, video.keep_audio);
    video.source_colour = PlanColourTags(sources);
    std::unique_ptr<FrameSink> sink =
        MakeSink(comp.output, SinkFormat{width, height, deep ? 16 : 8, rate, video});
    sink->CheckRange(first, last);
    // Every file of every input counts, not only the frames this render
    // reads: a layer placed later or earlier than its numbers would
    // otherwise write over frames of its own sequence that it skips.
    std::vector<FileId> inputs;
    for (const auto& source : sources) {
        const std::vector<FileId> ids =
            source->Files(0, std::numeric_limits<std::int64_t>::max());
        inputs.insert(inputs.end(), ids.begin(), ids.end());
    }
    for (const std::string& path : sink->Existing(first, last)) {
        FileId id;
        if (IdentifyFile(path, &id) && std::find(inputs.begin(), inputs.end(), id) != inputs.end()) {
            throw UsageError(path + ": is also an input; refusing to write over it");
        }
    }

    // The module, loaded once per trail buffer, its instances and the
    // layers' places.
    TrailBuffers buffers(settings.module_path, time_base,
                         refhost::PixelSettings{plan.pixel_threads});
    std::vector<Layer> layers(comp.layers.size());
    refhost::Session* stack_session = nullptr;
    try {
        for (std::size_t i = 0; i < layers.size(); ++i) {
            Layer& layer = layers[i];
            layer.spec = &comp.layers[i];
            layer.source = sources[i].get();
            layer.start = timeline.starts[i];
            const SourceInfo& info = layer.source->info();
            const std::optional<Position>& at = layer.spec->position;
            layer.place = refhost::PlaceLayer(width, height, info.width, info.height,
                                              at ? std::optional(at->x) : std::nullopt,
                                              at ? std::optional(at->y) : std::nullopt);
            if (layer.spec->effect) {
                ApplyEffect(buffers.Get(layer.spec->effect->buffer), layer);
            }
        }
        // The stack renders each layer's instance in its own buffer's
        // session. A render without effects still loads the module once, so
        // that a module that cannot be loaded is always reported.
        stack_session = &buffers.First();
    } catch (const refhost::ModuleLoadError& e) {
        throw ModuleError(OneLine(e.what()));
    } catch (const refhost::CommandError& e) {
        throw ModuleError(OneLine(e.what()));
    } catch (const refhost::ControlValueError& e) {
        throw ModuleError(settings.module_path + ": " + OneLine(e.what()));
    }

    sink->Open(first, last, settings.overwrite);
    WarnAboutOutput(*sink, comp.output, first, last, settings.overwrite);
    WarnAboutDepth(comp, sources, deep);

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
        const std::size_t ahead = FramesInFlight(plan, DecodeBytes(layer.source->info(), deep),
                                                 streams, !layer.source->RandomAccess());
        frames.push_back(std::make_unique<LayerFrames>(*layer.source,
                                                       queue_for(layer.source->RandomAccess()),
                                                       deep, start - layer.start,
                                                       last - layer.start, ahead,
                                                       plan.memory_budget));
    }
    const std::size_t behind =
        FramesInFlight(plan, EncodeBytes(width, height, deep), streams, !sink->RandomAccess());
    FrameWriter writer(*sink, queue_for(sink->RandomAccess()), behind);
    // Result frames come back once written: a fresh frame-sized world each
    // time would cost the system's mapping, page faults and unmapping.
    const std::shared_ptr<WorldPool> results = WorldPool::Make(width, height, deep, behind + 2);
    const refhost::PixelSettings pixels{plan.pixel_threads};
    Progress progress(first - start, last - first + 1, settings.progress);

    // A video may end before the frame count its packets promised; then
    // `ended` is the first frame one of the sources does not have.
    std::optional<std::int64_t> ended;
    std::int64_t end = last;  // the last frame rendered
    LayerInputs supplier(layers, frames, given_last ? last : first, start, progress);
    try {
        refhost::SequenceRenderer renderer(*stack_session, SequenceLayers(layers), timeline.first,
                                           settings.preroll, supplier);
        for (std::int64_t k = first; k <= last; ++k) {
            // The stack renders into a world as a new one is: transparent black.
            std::shared_ptr<refhost::OwnedWorld> result = results->Take();
            {
                const refhost::PixelSettingsScope scope(pixels);
                if (refhost::FillPixels(**result, nullptr, nullptr) != PF_Err_NONE) {
                    throw ModuleError("frame " + std::to_string(k) + ": clearing the frame failed");
                }
            }
            refhost::StackFailure failure;
            const refhost::SequenceOutcome outcome = renderer.Render(k, **result, &failure);
            if (outcome.kind == refhost::SequenceOutcome::Kind::kEnded) {
                ended = outcome.frame;
                break;
            }
            if (outcome.kind == refhost::SequenceOutcome::Kind::kFailed) {
                const std::string message = OneLine(failure.message);
                throw ModuleError("frame " + std::to_string(outcome.frame) + ": " +
                                  LayerPrefix(*layers[failure.layer].spec) + "render failed with code " +
                                  std::to_string(failure.code) +
                                  (message.empty() ? "" : ": " + message));
            }
            writer.Submit(k, std::move(result));
            progress.Done(k - start + 1);
        }
        // Nothing written: as if the range had been refused beforehand.
        if (ended && *ended <= first) throw InputError(supplier.EndMessage());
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
        if (given_last) {
            throw InputError(supplier.EndMessage() + "; frames " + std::to_string(first) + "-" +
                             std::to_string(end) + " are written to " + comp.output);
        }
    }
    return RenderSummary{first, end, end - start + 1, comp.output};
}

}  // namespace vorlant
