#include "vorlant/job/RenderJob.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "refhost/pixels/PixelOps.h"
#include "refhost/pixels/PixelSettings.h"
#include "refhost/session/ControlValues.h"
#include "refhost/world/BlockCache.h"
#include "refhost/world/World.h"
#include "vorlant/run/Warning.h"
#include "vorlant/io/FrameSink.h"
#include "vorlant/io/FrameSource.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/job/VideoPlan.h"
#include "vorlant/job/FrameWriter.h"
#include "vorlant/job/LayerFrames.h"
#include "vorlant/job/RenderLayers.h"
#include "vorlant/job/Timeline.h"
#include "vorlant/job/TrailBuffers.h"
#include "vorlant/run/Errors.h"
#include "vorlant/run/ModuleErrors.h"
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

// What the render renders, settled before anything is made: the
// composition's size, depth and rate, where each layer sits, and the frames
// written (first to last) and rendered (start, the pre-roll's first, to last).
struct FramePlan {
    int width = 0;
    int height = 0;
    bool deep = false;
    Rate rate;
    refhost::TimeBase time_base;
    Timeline timeline;
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t start = 0;
    bool given_last = false;  // a last frame asked for: a source ending before it is an error
};

void RequireLayersAndOutput(const Composition& comp) {
    if (comp.layers.empty()) throw UsageError("nothing to render: no layers");
    if (comp.output.empty()) {
        throw UsageError("no output: give -o OUTPUT (or \"output\" in the comp file)");
    }
}

// The size and depth from the bottom layer, the rate from the first source
// that has one, and the frame range checked against the timeline and the
// module's 32-bit time.
FramePlan PlanFrames(const Composition& comp, const std::vector<std::unique_ptr<FrameSource>>& sources,
                     const RenderSettings& settings) {
    FramePlan plan;
    const SourceInfo& bottom = sources.front()->info();
    plan.width = comp.width.value_or(bottom.width);
    plan.height = comp.height.value_or(bottom.height);
    plan.deep = comp.depth ? *comp.depth == 16 : bottom.deep;

    std::vector<const SourceInfo*> infos;
    std::optional<Rate> source_rate;
    for (const auto& source : sources) {
        infos.push_back(&source->info());
        if (!source_rate && source->info().rate) source_rate = source->info().rate;
    }
    plan.timeline = PlaceLayers(comp, infos);
    const Timeline& timeline = plan.timeline;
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
    plan.rate = comp.rate.value_or(source_rate.value_or(Rate{}));
    plan.time_base = refhost::TimeBaseForRate(plan.rate.num, plan.rate.den);
    // The module's time, (k - first) x time_step, must fit its 32-bit field.
    if (!refhost::FitsModuleTime(plan.time_base, timeline.first, last)) {
        throw UsageError(FrameRange(first, last) + ": frame " + std::to_string(last) +
                         " is too far from the first frame, " + std::to_string(timeline.first) +
                         ", for the module's time at this frame rate");
    }
    plan.first = first;
    plan.last = last;
    plan.start = refhost::PrerollStart(timeline.first, first, settings.preroll);
    plan.given_last = settings.last || comp.last;
    return plan;
}

// Every source has the frames the render reads, from the pre-roll's start
// to the last frame.
void CheckSourcesCover(const Composition& comp, const std::vector<std::unique_ptr<FrameSource>>& sources,
                       const FramePlan& plan) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::int64_t layer_start = plan.timeline.starts[i];
        try {
            if (sources[i]->info().frames && plan.start < layer_start) {
                throw InputError(sources[i]->name() + ": its first frame is at " +
                                 std::to_string(layer_start) + ", after frame " +
                                 std::to_string(plan.start) +
                                 (plan.start < plan.first ? " where the pre-roll starts" : ""));
            }
            const SourceInfo& info = sources[i]->info();
            if (info.frames && info.frames_exact && !info.first_number && layer_start != 0 &&
                plan.last - layer_start >= *info.frames) {
                throw InputError(sources[i]->name() + ": " +
                                 BeyondTheEnd(plan.last, *info.frames, layer_start));
            }
            sources[i]->Check(plan.start - layer_start, plan.last - layer_start);
        } catch (const InputError& e) {
            throw InputError(LayerPrefix(comp.layers[i]) + e.what());
        }
    }
}

// Frames are taken one for one, whatever the rates: say so when a video
// will play at another speed.
void WarnAboutRates(const Composition& comp, const std::vector<std::unique_ptr<FrameSource>>& sources,
                    const Rate& rate) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const auto& layer_rate = sources[i]->info().rate;
        if (layer_rate && !(*layer_rate == rate)) {
            Warn(LayerPrefix(comp.layers[i]) + sources[i]->name() + " runs at " +
                 RateText(*layer_rate) + " fps, the composition at " + RateText(rate) +
                 "; its frames are taken one for one");
        }
    }
}

// The output, with the sound and colour tags it keeps from the inputs;
// never over a file of an input. Every file of every input counts, not only
// the frames this render reads: a layer placed later or earlier than its
// numbers would otherwise write over frames of its own sequence that it
// skips.
std::unique_ptr<FrameSink> MakeOutput(const Composition& comp,
                                      const std::vector<std::unique_ptr<FrameSource>>& sources,
                                      const FramePlan& plan, const RenderSettings& settings) {
    VideoOptions video = settings.video;
    video.audio = PlanAudio(comp, sources, plan.timeline.starts, plan.first, plan.rate, video.keep_audio);
    video.source_colour = PlanColourTags(sources);
    std::unique_ptr<FrameSink> sink =
        MakeSink(comp.output, SinkFormat{plan.width, plan.height, plan.deep ? 16 : 8, plan.rate, video});
    sink->CheckRange(plan.first, plan.last);
    std::vector<FileId> inputs;
    for (const auto& source : sources) {
        const std::vector<FileId> ids = source->Files(0, std::numeric_limits<std::int64_t>::max());
        inputs.insert(inputs.end(), ids.begin(), ids.end());
    }
    for (const std::string& path : sink->Existing(plan.first, plan.last)) {
        FileId id;
        if (IdentifyFile(path, &id) && std::find(inputs.begin(), inputs.end(), id) != inputs.end()) {
            throw UsageError(path + ": is also an input; refusing to write over it");
        }
    }
    return sink;
}

// The layers with their places and their effect instances, each in its
// trail buffer's session; the module's failures as ModuleError.
std::vector<Layer> MakeLayers(const Composition& comp,
                              const std::vector<std::unique_ptr<FrameSource>>& sources,
                              const FramePlan& plan, const std::string& module_path,
                              TrailBuffers& buffers) {
    std::vector<Layer> layers(comp.layers.size());
    WithModuleErrors(module_path, [&] {
        for (std::size_t i = 0; i < layers.size(); ++i) {
            Layer& layer = layers[i];
            layer.spec = &comp.layers[i];
            layer.source = sources[i].get();
            layer.start = plan.timeline.starts[i];
            const SourceInfo& info = layer.source->info();
            const std::optional<Position>& at = layer.spec->position;
            layer.place = refhost::PlaceLayer(plan.width, plan.height, info.width, info.height,
                                              at ? std::optional(at->x) : std::nullopt,
                                              at ? std::optional(at->y) : std::nullopt);
            if (layer.spec->effect) {
                ApplyEffect(buffers.Get(layer.spec->effect->buffer), layer);
            }
        }
        // The stack renders each layer's instance in its own buffer's
        // session. A render without effects still loads the module once, so
        // that a module that cannot be loaded is always reported.
        buffers.First();
    });
    return layers;
}

// A result frame, transparent black as the layers expect to be stacked
// onto: cleared by the host's fill on the render's pixel threads, faster
// than the allocator's one-thread clear of a reused block.
std::shared_ptr<refhost::OwnedWorld> NewResult(int width, int height, bool deep,
                                               const refhost::PixelSettings& pixels) {
    auto world = std::make_shared<refhost::OwnedWorld>(width, height, deep,
                                                       refhost::Contents::kForOverwrite);
    const refhost::PixelSettingsScope scope(pixels);
    if (refhost::FillPixels(**world, nullptr, nullptr) != PF_Err_NONE) {
        throw ModuleError("clearing a frame of " + std::to_string(width) + "x" +
                          std::to_string(height) + " failed");
    }
    return world;
}

// The decode-ahead queues and the encode-behind writer: random-access
// streams share the pool, the others get a worker each so that their frames
// stay in order. The memory budget is shared equally by the streams of
// frames in flight: each layer that is not a still (decoded once), and the
// output.
class FramePipes {
public:
    FramePipes(const ThreadPlan& plan, std::vector<Layer>& layers, FrameSink& sink,
               const FramePlan& frames)
        : pool_(plan.io_workers) {
        std::size_t streams = 1;
        for (const Layer& layer : layers) streams += layer.source->info().frames ? 1 : 0;
        for (Layer& layer : layers) {
            const std::size_t ahead =
                FramesInFlight(plan, DecodeBytes(layer.source->info(), frames.deep), streams,
                               !layer.source->RandomAccess());
            inputs_.push_back(std::make_unique<LayerFrames>(
                *layer.source, QueueFor(layer.source->RandomAccess()), frames.deep,
                frames.start - layer.start, frames.last - layer.start, ahead, plan.memory_budget));
        }
        behind_ = FramesInFlight(plan, EncodeBytes(frames.width, frames.height, frames.deep), streams,
                                 !sink.RandomAccess());
        writer_ = std::make_unique<FrameWriter>(sink, QueueFor(sink.RandomAccess()), behind_);
    }

    const std::vector<std::unique_ptr<LayerFrames>>& inputs() const { return inputs_; }
    FrameWriter& writer() { return *writer_; }
    std::size_t behind() const { return behind_; }

private:
    WorkQueue& QueueFor(bool random_access) {
        if (random_access) return pool_;
        serial_.push_back(std::make_unique<WorkQueue>(1));
        return *serial_.back();
    }

    WorkQueue pool_;
    std::vector<std::unique_ptr<WorkQueue>> serial_;
    std::vector<std::unique_ptr<LayerFrames>> inputs_;
    std::size_t behind_ = 0;
    std::unique_ptr<FrameWriter> writer_;
};

}  // namespace

RenderSummary RunRender(const Composition& comp, const RenderSettings& settings) {
    RequireLayersAndOutput(comp);
    const ThreadPlan plan = PlanThreads(settings.threads);
    ConfigureImageLibrary(plan.image_library, plan.memory_budget);

    // Inputs, size, depth, frame range and output, all checked before the
    // module is loaded or anything is written.
    std::vector<std::unique_ptr<FrameSource>> sources = OpenSources(comp);
    const FramePlan frames = PlanFrames(comp, sources, settings);
    CheckSourcesCover(comp, sources, frames);
    WarnAboutRates(comp, sources, frames.rate);
    std::unique_ptr<FrameSink> sink = MakeOutput(comp, sources, frames, settings);

    TrailBuffers buffers(settings.module_path, frames.time_base,
                         refhost::PixelSettings{plan.pixel_threads});
    std::vector<Layer> layers = MakeLayers(comp, sources, frames, settings.module_path, buffers);

    sink->Open(frames.first, frames.last, settings.overwrite);
    WarnAboutOutput(*sink, comp.output, frames.first, frames.last, settings.overwrite);
    WarnAboutDepth(comp, sources, frames.deep);

    // Decode ahead and encode behind; render here, in order.
    FramePipes pipes(plan, layers, *sink, frames);
    // Room in the host's block cache for the results waiting to be encoded:
    // a written frame's memory goes to the next result, where a fresh
    // frame-sized block each time would cost the system's mapping, page
    // faults and unmapping.
    const std::size_t kept = pipes.behind() + 2;
    const refhost::world::BlockReservation reserved(
        kept, kept * refhost::WorldBytes(frames.width, frames.height, frames.deep));
    const refhost::PixelSettings pixels{plan.pixel_threads};
    Progress progress(frames.first - frames.start, frames.last - frames.first + 1, settings.progress);

    // A video may end before the frame count its packets promised; then
    // `ended` is the first frame one of the sources does not have.
    std::optional<std::int64_t> ended;
    LayerInputs supplier(layers, pipes.inputs(), frames.given_last ? frames.last : frames.first,
                         frames.start, progress);
    try {
        refhost::SequenceRenderer renderer(buffers.First(), SequenceLayers(layers),
                                           frames.timeline.first, settings.preroll, supplier);
        for (std::int64_t k = frames.first; k <= frames.last; ++k) {
            std::shared_ptr<refhost::OwnedWorld> result =
                NewResult(frames.width, frames.height, frames.deep, pixels);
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
            pipes.writer().Submit(k, std::move(result));
            progress.Done(k - frames.start + 1);
        }
        // Nothing written: as if the range had been refused beforehand.
        if (ended && *ended <= frames.first) throw InputError(supplier.EndMessage());
        pipes.writer().Drain();
        sink->Finish();
    } catch (...) {
        progress.Clear();
        pipes.writer().DrainQuietly();
        sink->Abort();
        throw;
    }
    progress.Clear();
    std::int64_t end = frames.last;  // the last frame rendered
    if (ended) {
        // Every frame before the end is complete and in place. Without a
        // range the render is done; a range that goes on is still an error.
        end = *ended - 1;
        if (frames.given_last) {
            throw InputError(supplier.EndMessage() + "; frames " + std::to_string(frames.first) +
                             "-" + std::to_string(end) + " are written to " + comp.output);
        }
    }
    return RenderSummary{frames.first, end, end - frames.start + 1, comp.output};
}

}  // namespace vorlant
