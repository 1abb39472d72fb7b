/*
 * Keeps one host-made world in the block from render to render and replaces it when a render no
 * longer fits it. The allocated flag alone says whether the record may be read, so each path here
 * sets it next to the host call that makes or frees the world.
 */
#include "global/AccumulationFrame.h"

namespace {

bool DeepBit(const PF_EffectWorld& world) { return (world.world_flags & PF_WorldFlag_DEEP) != 0; }

}  // namespace

PF_EffectWorld* AccumulationFrame(GlobalBlock& block) {
    return block.allocated ? &block.accumulation : nullptr;
}

PF_Err ReadyAccumulationFrame(const PF_InData& in_data, GlobalBlock& block,
                              const PF_EffectWorld& input, const PF_EffectWorld& output,
                              bool* made) {
    const PF_EffectWorld& frame = block.accumulation;
    if (block.allocated && frame.width == input.width && frame.height == input.height &&
        DeepBit(frame) == DeepBit(output)) {
        *made = false;
        return PF_Err_NONE;
    }
    // The old frame is gone whatever dispose_world says; from here on the
    // block holds no frame until new_world succeeds.
    DisposeAccumulationFrame(in_data, block);
    const A_long flags = DeepBit(output) ? PF_NewWorldFlag_DEEP_PIXELS : PF_NewWorldFlag_NONE;
    // new_world writes straight into the block's record. If it fails, allocated is still 0, so the
    // record is ignored and the next render tries again.
    if (const PF_Err err = in_data.utils->new_world(in_data.effect_ref, output.width,
                                                    output.height, flags, &block.accumulation)) {
        return err;
    }
    block.allocated = 1;
    *made = true;
    return PF_Err_NONE;
}

PF_Err DisposeAccumulationFrame(const PF_InData& in_data, GlobalBlock& block) {
    if (!block.allocated) {
        return PF_Err_NONE;
    }
    const PF_Err err = in_data.utils->dispose_world(in_data.effect_ref, &block.accumulation);
    // Cleared even after a failed dispose, so that no later call disposes the same world twice.
    block.allocated = 0;
    return err;
}
