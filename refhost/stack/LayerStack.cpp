/*
 * Builds a frame by working from layer 0 upwards into result. A layer with an instance is first
 * rendered by its session, either straight into result or into a temporary world; a layer without
 * one is used as it is. Place then copies the bottom layer and blends the others. The first
 * failure ends the loop.
 */
#include "refhost/stack/LayerStack.h"

#include "refhost/pixels/PixelOps.h"
#include "refhost/world/World.h"

namespace refhost {
namespace {

// Copying replaces what is in the rectangle, while the transfer blends with it. A bottom layer of
// 4 x 2 at left 10, top 5 is copied to the rectangle (10, 5, 14, 7).
PF_Err Place(const PF_EffectWorld& layer, A_long left, A_long top, bool bottom,
             PF_EffectWorld& result) {
    if (bottom) {
        const PF_Rect at{left, top, left + layer.width, top + layer.height};
        return CopyPixels(layer, result, nullptr, &at);
    }
    PF_CompositeMode over{};
    over.xfer = PF_Xfer_IN_FRONT;
    // Full opacity is set in both fields, so one mode serves 8-bit and deep worlds.
    over.opacity = PF_MAX_CHAN8;
    over.opacity16 = PF_MAX_CHAN16;
    return TransferPixels(layer, nullptr, over, left, top, result);
}

}  // namespace

PF_Err RenderStack(Session& session, const std::vector<StackLayer>& layers, A_long frame,
                   PF_EffectWorld& result, StackFailure* failure) {
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const StackLayer& layer = layers[i];
        // Hands the code back even when failure is null, so each caller can return its result
        // directly.
        auto fail = [&](PF_Err code, std::string message) {
            if (failure) *failure = StackFailure{i, code, std::move(message)};
            return code;
        };
        if (layer.input == nullptr || IsDeep(*layer.input) != IsDeep(result)) {
            return fail(PF_Err_BAD_CALLBACK_PARAM, "layer frame missing or of another depth");
        }
        // The message of a failed render must be read from this same session, as each keeps its
        // own return_msg.
        Session& owner = layer.session != nullptr ? *layer.session : session;
        const bool bottom = i == 0;
        if (bottom && layer.instance != nullptr && layer.left == 0 && layer.top == 0 &&
            layer.input->width == result.width && layer.input->height == result.height) {
            // A bottom layer that covers the frame exactly renders straight
            // into it: result is as fresh as a new output world would be.
            const PF_Err err = owner.Render(*layer.instance, *layer.input, result, frame);
            if (err != PF_Err_NONE) return fail(err, owner.LastMessage());
            continue;
        }
        const PF_EffectWorld* shown = layer.input;
        // Declared outside the if because shown may point to it until Place is done.
        OwnedWorld output;
        if (layer.instance != nullptr) {
            output = OwnedWorld(layer.input->width, layer.input->height, IsDeep(*layer.input));
            const PF_Err err = owner.Render(*layer.instance, *layer.input, *output, frame);
            if (err != PF_Err_NONE) return fail(err, owner.LastMessage());
            shown = output.get();
        }
        const PF_Err err = Place(*shown, layer.left, layer.top, bottom, result);
        if (err != PF_Err_NONE) return fail(err, "compositing failed");
    }
    return PF_Err_NONE;
}

}  // namespace refhost
