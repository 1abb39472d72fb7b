// A composition's frame, rendered the way a host renders a stack of layers:
// bottom to top, each layer with an effect instance rendered by the module
// into a fresh output world of the layer's size, and the layers' results
// stacked with source-over in straight alpha. Instances of one session share
// its module's accumulation frame, so a Paste instance above a Copy instance
// sees, in the same frame, what the Copy instance stored.
#ifndef VORLANT_REFHOST_STACK_LAYER_STACK_H
#define VORLANT_REFHOST_STACK_LAYER_STACK_H

#include <cstddef>
#include <string>
#include <vector>

#include "host/PF_World.h"
#include "refhost/session/Session.h"

namespace refhost {

struct StackLayer {
    // The layer's effect, or null for a layer passed through as it is. Owned
    // by the caller; must belong to the session the stack is rendered with.
    EffectInstance* instance = nullptr;
    // The layer's frame, in the composition's depth; its size is the
    // layer's. Owned by the caller; only read.
    const PF_EffectWorld* input = nullptr;
    // Where the layer's top-left pixel sits in the composition.
    A_long left = 0;
    A_long top = 0;
    // The session the instance belongs to; null: the session the stack is
    // rendered with. Layers in different sessions have different
    // accumulation frames (a host's separate loads of the module).
    Session* session = nullptr;
};

// Why a stack could not be rendered.
struct StackFailure {
    std::size_t layer = 0;  // index into the layers, bottom first
    PF_Err code = PF_Err_NONE;
    std::string message;    // the module's return_msg, if any
};

// Renders frame number `frame` of the stack into result, which must be a
// fresh world (transparent black) of the composition's size and depth; a
// bottom layer with an effect that covers it exactly is rendered straight
// into it. The bottom
// layer is placed as it is (there is nothing under it to blend with); each
// layer above goes over what is below with PF_Xfer_IN_FRONT at full
// opacity. Returns PF_Err_NONE, or the first failing code with *failure
// filled in (result then holds the layers below the failing one). A layer
// whose depth differs from result's fails with PF_Err_BAD_CALLBACK_PARAM.
// Throws std::bad_alloc when an output world cannot be made.
PF_Err RenderStack(Session& session, const std::vector<StackLayer>& layers, A_long frame,
                   PF_EffectWorld& result, StackFailure* failure);

}  // namespace refhost

#endif
