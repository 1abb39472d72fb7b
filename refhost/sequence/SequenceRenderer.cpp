/*
 * Renders the frames of a sequence in order. Render picks the starting frame, fetches each frame's
 * inputs and passes them to RenderAt, which sets the animated controls, fills the stack and calls
 * RenderStack. The two share next_: Render moves it to its starting frame, RenderAt checks and
 * advances it. intact_ tells Render whether the trail can be continued.
 */
#include "refhost/sequence/SequenceRenderer.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

#include "refhost/session/ControlValues.h"
#include "refhost/world/World.h"

namespace refhost {

// Needs positive num and den, since two zeros would make the divisor g zero. 50/2 becomes scale
// 25, step 1; 30000/1001 is already reduced and stays as it is.
TimeBase TimeBaseForRate(std::int64_t num, std::int64_t den) {
    const std::int64_t g = std::gcd(num, den);
    std::int64_t scale = num / g;
    std::int64_t step = den / g;
    while (scale > 0x7FFFFFFF || step > 0x7FFFFFFF) {
        scale /= 2;
        step = std::max<std::int64_t>(1, step / 2);
    }
    return TimeBase{static_cast<A_long>(step), static_cast<A_u_long>(scale)};
}

bool FitsModuleTime(TimeBase time_base, std::int64_t trail_start, std::int64_t last) {
    // Dividing the limit rather than multiplying the span keeps the test itself from overflowing.
    // With a time_step of 1001 the span may be at most 2147483647 / 1001 = 2145338 frames.
    return (last - trail_start) <= 0x7FFFFFFF / time_base.time_step;
}

Placement PlaceLayer(int comp_width, int comp_height, int width, int height,
                     std::optional<std::int64_t> x, std::optional<std::int64_t> y) {
    // A 100 x 50 layer in a 1920 x 1080 composition defaults to centre (960, 540), so left is 910
    // and top 515. A layer larger than the composition gets negative offsets.
    const std::int64_t cx = x.value_or(comp_width / 2);
    const std::int64_t cy = y.value_or(comp_height / 2);
    return Placement{static_cast<A_long>(cx - width / 2), static_cast<A_long>(cy - height / 2)};
}

// stack_ takes its size from layers_, not from the moved-from argument; this relies on layers_
// being declared before stack_.
SequenceRenderer::SequenceRenderer(Session& stack_session, std::vector<SequenceLayer> layers,
                                   std::int64_t trail_start, std::int64_t start)
    : stack_session_(&stack_session),
      layers_(std::move(layers)),
      stack_(layers_.size()),
      trail_start_(trail_start),
      next_(start) {
    if (start < trail_start) {
        throw std::invalid_argument("a sequence cannot start before its trail does");
    }
}

SequenceRenderer::SequenceRenderer(Session& stack_session, std::vector<SequenceLayer> layers,
                                   std::int64_t trail_start, bool preroll, FrameSupplier& supplier)
    : SequenceRenderer(stack_session, std::move(layers), trail_start, trail_start) {
    preroll_ = preroll;
    supplier_ = &supplier;
    inputs_.resize(layers_.size());
}

SequenceOutcome SequenceRenderer::Render(std::int64_t k, PF_EffectWorld& result,
                                         StackFailure* failure) {
    if (supplier_ == nullptr) {
        throw std::logic_error("Render needs a renderer made with a frame supplier");
    }
    if (k < trail_start_) {
        throw std::invalid_argument("frame " + std::to_string(k) + " is before the trail's start, " +
                                    std::to_string(trail_start_));
    }
    // Where rendering starts: with pre-roll, from where the renderer is when
    // k is ahead, else from the trail's start; without, at k itself.
    std::int64_t from = k;
    // With the trail at 0 and next_ at 5, k = 8 renders 5 to 8, while k = 3 renders 0 to 3.
    if (preroll_) from = (intact_ && k >= next_) ? next_ : trail_start_;
    // RenderAt refuses any frame but next_, so a jump has to be recorded here before the loop.
    next_ = from;
    for (std::int64_t j = from; j <= k; ++j) {
        // next_ stays at j because RenderAt has not run, so a later Render can ask for the same
        // frame again.
        if (!supplier_->Frames(j, inputs_)) return SequenceOutcome{SequenceOutcome::Kind::kEnded, j};
        // Each frame goes into a fresh world, as the stack requires.
        OwnedWorld scratch;
        if (j < k) scratch = OwnedWorld(result.width, result.height, IsDeep(result));
        if (RenderAt(j, inputs_, j < k ? *scratch : result, failure) != PF_Err_NONE) {
            // RenderAt has already moved next_ past the failed frame; without this flag a later
            // Render with pre-roll would carry on from there.
            intact_ = false;
            return SequenceOutcome{SequenceOutcome::Kind::kFailed, j};
        }
        if (j < k) supplier_->Prerolled(j);
    }
    // Set only once k itself is rendered, so a restart that ends early after a failure still
    // counts as broken.
    intact_ = true;
    return SequenceOutcome{SequenceOutcome::Kind::kRendered, k};
}

PF_Err SequenceRenderer::RenderAt(std::int64_t k, const std::vector<const PF_EffectWorld*>& inputs,
                                  PF_EffectWorld& result, StackFailure* failure) {
    if (k != next_) {
        throw std::logic_error("frame " + std::to_string(k) + " rendered out of order (the next is " +
                               std::to_string(next_) + ")");
    }
    if (inputs.size() != layers_.size()) {
        throw std::invalid_argument("one input per layer is needed");
    }
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        SequenceLayer& layer = layers_[i];
        if (layer.instance != nullptr) {
            for (const AnimatedSlider& slider : layer.animated) {
                const PF_ParamDef& def = layer.instance->Control(slider.index);
                // The track holds shown values; SliderRaw converts them and clamps them to the
                // slider's range. This must come before RenderStack so the frame is rendered with
                // its own values.
                layer.session->SetControl(*layer.instance, slider.index,
                                          SliderRaw(def, slider.track.At(k)));
            }
        }
        stack_[i] = StackLayer{layer.instance, inputs[i], layer.place.left, layer.place.top,
                               layer.session};
    }
    // Advanced before the stack is rendered, so the frame counts as used whatever code comes back;
    // a throw from SetControl above leaves next_ at k.
    ++next_;
    return RenderStack(*stack_session_, stack_, static_cast<A_long>(k - trail_start_), result,
                       failure);
}

}  // namespace refhost
