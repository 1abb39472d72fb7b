#include "vorlant/render/RenderJob.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "refhost/comp/LayerStack.h"
#include "refhost/pixels/PixelThreads.h"
#include "refhost/sequence/SequenceRenderer.h"
#include "refhost/session/ControlValues.h"
#include "refhost/session/Session.h"
#include "vorlant/cli/ControlNames.h"
#include "vorlant/run/Errors.h"
#include "vorlant/cli/Warning.h"
#include "vorlant/io/FrameSink.h"
#include "vorlant/io/FrameSource.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/render/FrameWriter.h"
#include "vorlant/run/Interrupt.h"
#include "vorlant/render/LayerFrames.h"
#include "vorlant/run/Progress.h"
#include "vorlant/render/Timeline.h"
#include "vorlant/run/Threads.h"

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

// Everything the render loop needs about one layer.
struct Layer {
    const LayerSpec* spec = nullptr;
    FrameSource* source = nullptr;
    std::int64_t start = 0;  // the composition frame of the source's frame 0
    refhost::Session* session = nullptr;  // its buffer's; null without an effect
    std::unique_ptr<refhost::EffectInstance> instance;
    PF_ParamIndex accumulation = 0;  // the instance's Accumulation slider
    refhost::Placement place;
};

void ApplyEffect(refhost::Session& session, Layer& layer) {
    const EffectSettings& effect = *layer.spec->effect;
    layer.session = &session;
    layer.instance = session.NewInstance();
    refhost::SetPopup(session, *layer.instance, kInstanceControl, effect.instance);
    refhost::SetPopup(session, *layer.instance, kTransferControl, effect.transfer);
    refhost::SetPopup(session, *layer.instance, kClearToControl, effect.clear_to);
    layer.accumulation = refhost::RequireControl(*layer.instance, kAccumulationControl);
}

// The layers as the sequence renderer takes them: Accumulation animated by
// the effect's keyframes, in percent.
std::vector<refhost::SequenceLayer> SequenceLayers(const std::vector<Layer>& layers) {
    std::vector<refhost::SequenceLayer> out;
    for (const Layer& layer : layers) {
        refhost::SequenceLayer s{layer.session, layer.instance.get(), layer.place, {}};
        if (layer.instance) {
            std::vector<refhost::Keyframe> keys;
            for (const Keyframe& key : layer.spec->effect->accumulation) {
                keys.push_back(refhost::Keyframe{key.frame, key.percent});
            }
            s.animated.push_back(refhost::AnimatedSlider{layer.accumulation,
                                                         refhost::KeyframeTrack(std::move(keys))});
        }
        out.push_back(std::move(s));
    }
    return out;
}

// One load of the module per trail buffer: layers that name the same buffer
// share its accumulation frame, and no other layer sees it.
struct Buffer {
    std::string name;
    std::unique_ptr<refhost::Session> session;
};

// The session of the named buffer, loading the module for it the first
// time. Throws what refhost::Session's constructor throws.
refhost::Session& BufferSession(std::vector<Buffer>& buffers, const std::string& name,
                                const std::string& module_path, refhost::TimeBase time_base) {
    for (Buffer& buffer : buffers) {
        if (buffer.name == name) return *buffer.session;
    }
    buffers.push_back(Buffer{name, std::make_unique<refhost::Session>(module_path, time_base)});
    return *buffers.back().session;
}

std::string Range(std::int64_t first, std::int64_t last) {
    return first == last ? "frame " + std::to_string(first)
                         : "frames " + std::to_string(first) + "-" + std::to_string(last);
}

// "frame K is beyond the end (...)" for a source of count frames whose first
// frame is composition frame start. Said in the composition's numbers when
// they are not the source's own count from 0, which would name another frame.
std::string BeyondTheEnd(std::int64_t k, std::int64_t count, std::int64_t start) {
    const std::string frame = "frame " + std::to_string(k) + " is beyond the end (";
    if (start == 0) return frame + "the video has " + std::to_string(count) + " frames)";
    return frame + "its " + std::to_string(count) + " frames are " +
           Range(start, start + count - 1) + ")";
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
         (outside.size() == 1 ? "" : "s") + " of an earlier render outside " + Range(first, last) +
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

// Each frame's inputs for the sequence renderer: frame k of every layer,
// taken from its decode-ahead queue, and the progress of the pre-roll. A
// source that runs out ends the render; EndMessage then names it and the
// frame `named` (the last asked for, or the first written).
class LayerInputs final : public refhost::FrameSupplier {
public:
    LayerInputs(const std::vector<Layer>& layers,
                const std::vector<std::unique_ptr<LayerFrames>>& frames, std::int64_t named,
                std::int64_t start, Progress& progress)
        : layers_(layers), frames_(frames), named_(named), start_(start), progress_(progress),
          now_(layers.size()) {}

    bool Frames(std::int64_t k, std::vector<const PF_EffectWorld*>& inputs) override {
        ThrowIfInterrupted();
        for (std::size_t i = 0; i < layers_.size(); ++i) {
            const Layer& layer = layers_[i];
            try {
                now_[i] = frames_[i]->Take(k - layer.start);
            } catch (const SourceEnded& e) {
                end_message_ = LayerPrefix(*layer.spec) + layer.source->name() + ": " +
                               BeyondTheEnd(named_, e.frames(),
                                            layer.source->info().first_number ? 0 : layer.start);
                return false;
            } catch (const InputError& e) {
                throw InputError(LayerPrefix(*layer.spec) + e.what());
            }
            inputs[i] = now_[i]->get();
        }
        return true;
    }

    void Prerolled(std::int64_t k) override { progress_.Done(k - start_ + 1); }

    const std::string& EndMessage() const { return end_message_; }

private:
    const std::vector<Layer>& layers_;
    const std::vector<std::unique_ptr<LayerFrames>>& frames_;
    std::int64_t named_;
    std::int64_t start_;  // the first frame rendered
    Progress& progress_;
    std::vector<SharedWorld> now_;  // the frames handed out last
    std::string end_message_;
};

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

    std::vector<const SourceInfo*> infos;
    std::optional<Rate> source_rate;
    for (const auto& source : sources) {
        infos.push_back(&source->info());
        if (!source_rate && source->info().rate) source_rate = source->info().rate;
    }
    const Timeline timeline = PlaceLayers(comp, infos);
    if (timeline.last < timeline.first) {
        throw UsageError(Range(timeline.first, timeline.last) +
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
        throw UsageError(Range(first, last) + ": frame " + std::to_string(last) +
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
    std::unique_ptr<FrameSink> sink =
        MakeSink(comp.output, SinkFormat{width, height, deep ? 16 : 8, rate, settings.video});
    sink->CheckRange(first, last);
    std::vector<FileId> inputs;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::vector<FileId> ids =
            sources[i]->Files(start - timeline.starts[i], last - timeline.starts[i]);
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
    std::vector<Buffer> buffers;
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
                ApplyEffect(BufferSession(buffers, layer.spec->effect->buffer, settings.module_path,
                                          time_base),
                            layer);
            }
        }
        // The stack renders each layer's instance in its own buffer's
        // session. A render without effects still loads the module once, so
        // that a module that cannot be loaded is always reported.
        stack_session = &BufferSession(buffers, buffers.empty() ? std::string() : buffers.front().name,
                                       settings.module_path, time_base);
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
        const std::size_t ahead =
            FramesInFlight(plan, DecodeBytes(layer.source->info(), deep), streams);
        frames.push_back(std::make_unique<LayerFrames>(*layer.source,
                                                       queue_for(layer.source->RandomAccess()),
                                                       deep, start - layer.start,
                                                       last - layer.start, ahead));
    }
    FrameWriter writer(*sink, queue_for(sink->RandomAccess()),
                       FramesInFlight(plan, EncodeBytes(width, height, deep), streams));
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
            auto result = std::make_shared<refhost::OwnedWorld>(width, height, deep);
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
