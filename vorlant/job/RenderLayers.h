// The layers of a render as the render loop drives them: each one's source,
// its place in time and in the frame, its effect instance, and the inputs
// the sequence renderer takes from their decode-ahead queues.
#ifndef VORLANT_TOOL_JOB_RENDER_LAYERS_H
#define VORLANT_TOOL_JOB_RENDER_LAYERS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "refhost/stack/LayerStack.h"
#include "refhost/sequence/FrameSupplier.h"
#include "refhost/sequence/SequenceRenderer.h"
#include "refhost/session/Session.h"
#include "vorlant/comp/Composition.h"
#include "vorlant/io/FrameSource.h"
#include "vorlant/job/LayerFrames.h"
#include "vorlant/run/Progress.h"

namespace vorlant {

// Everything the render loop needs about one layer. spec and source belong
// to the caller and outlive the layer; so does session.
struct Layer {
    const LayerSpec* spec = nullptr;
    FrameSource* source = nullptr;
    std::int64_t start = 0;  // the composition frame of the source's frame 0
    refhost::Session* session = nullptr;  // its buffer's; null without an effect
    std::unique_ptr<refhost::EffectInstance> instance;
    PF_ParamIndex accumulation = 0;  // the instance's Accumulation slider
    refhost::Placement place;
};

// "layer 'NAME': " for a named layer, "" otherwise: the start of its errors.
std::string LayerPrefix(const LayerSpec& layer);

// "frame K" or "frames A-B".
std::string FrameRange(std::int64_t first, std::int64_t last);

// "frame K is beyond the end (...)" for a source of count frames whose first
// frame is composition frame start. Said in the composition's numbers when
// they are not the source's own count from 0, which would name another frame.
std::string BeyondTheEnd(std::int64_t k, std::int64_t count, std::int64_t start);

// Makes the layer's effect instance in session and sets its popups from the
// layer's effect settings. Throws refhost::CommandError or
// refhost::ControlValueError.
void ApplyEffect(refhost::Session& session, Layer& layer);

// The layers as the sequence renderer takes them: Accumulation animated by
// the effect's keyframes, in percent.
std::vector<refhost::SequenceLayer> SequenceLayers(const std::vector<Layer>& layers);

// Each frame's inputs for the sequence renderer: frame k of every layer,
// taken from its decode-ahead queue, and the progress of the pre-roll. A
// source that runs out ends the render; EndMessage then names it and the
// frame `named` (the last asked for, or the first written). layers, frames
// and progress must outlive it.
class LayerInputs final : public refhost::FrameSupplier {
public:
    LayerInputs(const std::vector<Layer>& layers,
                const std::vector<std::unique_ptr<LayerFrames>>& frames, std::int64_t named,
                std::int64_t start, Progress& progress);

    // Throws InputError (naming the layer) or Interrupted.
    bool Frames(std::int64_t k, std::vector<const PF_EffectWorld*>& inputs) override;
    void Prerolled(std::int64_t k) override;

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

}  // namespace vorlant

#endif
