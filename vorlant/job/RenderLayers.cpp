/*
 * Connects the layers to the sequence renderer and words their errors. ApplyEffect must run before
 * SequenceLayers, which animates only layers that already have an instance. While rendering,
 * LayerInputs supplies one decoded frame per layer for each composition frame and keeps it alive.
 */
#include "vorlant/job/RenderLayers.h"

#include <utility>

#include "refhost/session/ControlValues.h"
#include "vorlant/comp/ControlNames.h"
#include "vorlant/run/Errors.h"
#include "vorlant/run/Interrupt.h"

namespace vorlant {

std::string LayerPrefix(const LayerSpec& layer) {
    return layer.name.empty() ? std::string() : "layer '" + layer.name + "': ";
}

std::string FrameRange(std::int64_t first, std::int64_t last) {
    return first == last ? "frame " + std::to_string(first)
                         : "frames " + std::to_string(first) + "-" + std::to_string(last);
}

// With k 20, count 10 and start 5 the range shown is frames 5-14; with start 0 only the count is
// given.
std::string BeyondTheEnd(std::int64_t k, std::int64_t count, std::int64_t start) {
    const std::string frame = "frame " + std::to_string(k) + " is beyond the end (";
    if (start == 0) return frame + "the video has " + std::to_string(count) + " frames)";
    return frame + "its " + std::to_string(count) + " frames are " +
           FrameRange(start, start + count - 1) + ")";
}

void ApplyEffect(refhost::Session& session, Layer& layer) {
    const EffectSettings& effect = *layer.spec->effect;
    layer.session = &session;
    layer.instance = session.NewInstance();
    refhost::SetPopup(session, *layer.instance, kInstanceControl, effect.instance);
    refhost::SetPopup(session, *layer.instance, kTransferControl, effect.transfer);
    refhost::SetPopup(session, *layer.instance, kClearToControl, effect.clear_to);
    layer.accumulation = refhost::RequireControl(*layer.instance, kAccumulationControl);
}

std::vector<refhost::SequenceLayer> SequenceLayers(const std::vector<Layer>& layers) {
    std::vector<refhost::SequenceLayer> out;
    for (const Layer& layer : layers) {
        // The instance stays owned by its Layer, so layers must outlive the returned list. Without
        // an effect both pointers are null.
        refhost::SequenceLayer s{layer.session, layer.instance.get(), layer.place, {}};
        if (layer.instance) {
            s.animated.push_back(refhost::AnimatedSlider{
                layer.accumulation, refhost::KeyframeTrack(layer.spec->effect->accumulation)});
        }
        out.push_back(std::move(s));
    }
    return out;
}

LayerInputs::LayerInputs(const std::vector<Layer>& layers,
                         const std::vector<std::unique_ptr<LayerFrames>>& frames,
                         std::int64_t named, std::int64_t start, Progress& progress)
    : layers_(layers), frames_(frames), named_(named), start_(start), progress_(progress),
      now_(layers.size()) {}

bool LayerInputs::Frames(std::int64_t k, std::vector<const PF_EffectWorld*>& inputs) {
    // Checked before any queue advances.
    ThrowIfInterrupted();
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        const Layer& layer = layers_[i];
        try {
            // Subtracting the start gives the source's own number: a layer starting at 5 gives its
            // frame 7 for k 12. The assignment drops this layer's previous frame, so pointers from
            // the last call must no longer be used.
            now_[i] = frames_[i]->Take(k - layer.start);
        } catch (const SourceEnded& e) {
            end_message_ = LayerPrefix(*layer.spec) + layer.source->name() + ": " +
                           BeyondTheEnd(named_, e.frames(),
                                        layer.source->info().first_number ? 0 : layer.start);
            // Layers before this one have already taken frame k, so the call cannot be repeated.
            return false;
        } catch (const InputError& e) {
            throw InputError(LayerPrefix(*layer.spec) + e.what());
        }
        inputs[i] = now_[i]->get();
    }
    return true;
}

// Counts from start_, as the render loop does: with start_ 10, frame 12 reports 3.
void LayerInputs::Prerolled(std::int64_t k) { progress_.Done(k - start_ + 1); }

}  // namespace vorlant
