// A sequence rendered frame after frame, as a host plays a timeline: the
// frame rate's time base, the frame that is the module's time 0 (where the
// trail starts), the layers' places and their animated controls, and the
// rule that frames go in order. The renderer sets every animated control for
// each frame and renders the stack at the frame's time
// (refhost/stack/LayerStack.h).
//
// Pre-roll: the accumulation frame at frame k depends on every frame before
// it since the trail started, so a host that writes frames from `first` on
// renders, unwritten, the frames from PrerollStart() to first - 1 before.
//
// Two ways to drive it:
//  - Render(k), given a FrameSupplier: the renderer fetches the inputs and
//    seeks. A frame after the last one rendered pre-rolls the frames in
//    between (from the trail's start before the first render); a frame at
//    or before it restarts the trail at its start (the module starts over at
//    time 0) and pre-rolls up to k - 1. Only frame k's output is handed out.
//    With pre-roll off every frame is rendered where it is asked for, on
//    whatever trail the module holds: the first one starts it cold (a fresh
//    accumulation frame), as a host scrubbing without pre-roll does.
//  - RenderAt(k, inputs): the host brings the inputs and renders frames one
//    after another from the renderer's start; any other frame is refused,
//    since the module's trail would silently be that of another sequence.
//
// Ownership: the sessions and instances of the layers, and the supplier, are
// the caller's and must outlive the renderer. Thread: as Session; one thread
// at a time.
#ifndef VORLANT_REFHOST_SEQUENCE_SEQUENCE_RENDERER_H
#define VORLANT_REFHOST_SEQUENCE_SEQUENCE_RENDERER_H

#include <cstdint>
#include <optional>
#include <vector>

#include "refhost/stack/LayerStack.h"
#include "refhost/sequence/FrameSupplier.h"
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

// What Render did.
struct SequenceOutcome {
    enum class Kind {
        kRendered,  // frame k is in result
        kEnded,     // the supplier had no frame `frame` (its source ended)
        kFailed,    // the module failed at `frame`; *failure says how
    };
    Kind kind = Kind::kRendered;
    std::int64_t frame = 0;  // k, or the pre-roll frame that ended or failed
};

class SequenceRenderer {
public:
    // Renders layers (bottom first) through stack_session, frame trail_start
    // at the module's time 0, each frame's inputs taken from supplier, with
    // or without pre-roll (see Render).
    SequenceRenderer(Session& stack_session, std::vector<SequenceLayer> layers,
                     std::int64_t trail_start, bool preroll, FrameSupplier& supplier);

    // Renders layers (bottom first) through stack_session, frame trail_start
    // at the module's time 0, from frame start (at or after trail_start) on.
    SequenceRenderer(Session& stack_session, std::vector<SequenceLayer> layers,
                     std::int64_t trail_start, std::int64_t start);

    // The frame RenderAt renders next, and the one after the last frame
    // rendered.
    std::int64_t NextFrame() const { return next_; }

    // Renders frame k (at or after the trail's start; std::invalid_argument
    // otherwise) into result, a fresh world of the composition's size and
    // depth, pre-rolling and restarting the trail as the header says. The
    // pre-roll frames are rendered into worlds of result's size, handed to
    // no one; supplier.Prerolled follows each. When a frame's inputs are
    // missing nothing more is rendered (kEnded; the next frame is that one);
    // when the module fails, *failure is filled as RenderStack fills it
    // (kFailed), and the next Render with pre-roll restarts the trail.
    // result holds frame k only when kRendered. std::logic_error without a
    // supplier. Throws what the supplier and setting a control throw, and
    // std::bad_alloc.
    SequenceOutcome Render(std::int64_t k, PF_EffectWorld& result, StackFailure* failure);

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
    bool preroll_ = false;
    FrameSupplier* supplier_ = nullptr;  // null: RenderAt only
    bool intact_ = true;                 // no render has failed since the trail started
    std::vector<const PF_EffectWorld*> inputs_;
};

}  // namespace refhost

#endif
