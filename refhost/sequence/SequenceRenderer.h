// A sequence rendered frame after frame, as a host plays a timeline: the
// frame rate's time base, the frame that is the module's time 0 (where the
// trail starts), the layers' places and their animated controls, and the
// rule that frames go in order. The host brings each frame's inputs; the
// renderer sets every animated control for that frame and renders the stack
// at the frame's time (refhost/comp/LayerStack.h).
//
// Pre-roll: the accumulation frame at frame k depends on every frame before
// it since the trail started, so a host that writes frames from `first` on
// renders, unwritten, the frames from PrerollStart() to first - 1 before.
// Frames must then be rendered one after another from the renderer's start:
// RenderAt refuses any other frame, since the module's trail would silently
// be that of another sequence.
//
// Ownership: the sessions and instances of the layers are the caller's and
// must outlive the renderer. Thread: as Session; one thread at a time.
#ifndef VORLANT_REFHOST_SEQUENCE_SEQUENCE_RENDERER_H
#define VORLANT_REFHOST_SEQUENCE_SEQUENCE_RENDERER_H

#include <cstdint>
#include <optional>
#include <vector>

#include "refhost/comp/LayerStack.h"
#include "refhost/sequence/Keyframes.h"
#include "refhost/session/Session.h"

namespace refhost {

// The module's time base for a frame rate num/den (frames per second):
// frame k is at k x time_step units of 1 / time_scale seconds, the fraction
// reduced and, when still too large for the module's 32-bit fields, halved
// until it fits.
TimeBase TimeBaseForRate(std::int64_t num, std::int64_t den);

// Whether frame `last` is at a time the module can be given, counted from
// the trail's first frame: (last - trail_start) x time_step fits in 32 bits.
bool FitsModuleTime(TimeBase time_base, std::int64_t trail_start, std::int64_t last);

// The first frame a render that writes frames from `first` on renders: the
// trail's start with pre-roll, else first itself.
inline std::int64_t PrerollStart(std::int64_t trail_start, std::int64_t first, bool preroll) {
    return preroll ? trail_start : first;
}

// Where a layer of width x height has its top-left pixel in a composition
// of comp_width x comp_height when its centre is at (x, y); default:
// centred.
struct Placement {
    A_long left = 0;
    A_long top = 0;
};
Placement PlaceLayer(int comp_width, int comp_height, int width, int height,
                     std::optional<std::int64_t> x, std::optional<std::int64_t> y);

// A slider animated over the sequence, its keyframes in the unit the slider
// shows (percent for a percent slider; ControlValues.h).
struct AnimatedSlider {
    PF_ParamIndex index = 0;
    KeyframeTrack track{{Keyframe{}}};
};

struct SequenceLayer {
    Session* session = nullptr;          // the instance's; null without an effect
    EffectInstance* instance = nullptr;  // null: the layer is passed through
    Placement place;
    std::vector<AnimatedSlider> animated;
};

class SequenceRenderer {
public:
    // Renders layers (bottom first) through stack_session, frame trail_start
    // at the module's time 0, from frame start (at or after trail_start) on.
    SequenceRenderer(Session& stack_session, std::vector<SequenceLayer> layers,
                     std::int64_t trail_start, std::int64_t start);

    // The frame RenderAt renders next.
    std::int64_t NextFrame() const { return next_; }

    // Renders frame k, which must be NextFrame() (std::logic_error
    // otherwise), from inputs (one per layer, each of its layer's size, in
    // the composition's depth; only read during the call) into result, a
    // fresh world of the composition's size. Returns RenderStack's code and
    // fills *failure as it does; the next frame is k + 1 either way. Throws
    // what setting a control throws.
    PF_Err RenderAt(std::int64_t k, const std::vector<const PF_EffectWorld*>& inputs,
                    PF_EffectWorld& result, StackFailure* failure);

private:
    Session* stack_session_;
    std::vector<SequenceLayer> layers_;
    std::vector<StackLayer> stack_;
    std::int64_t trail_start_;
    std::int64_t next_;
};

}  // namespace refhost

#endif
