/*
 * Creates the shared block and later frees it, with the handle in out-data's global_data linking
 * the two commands.
 */
#include "global/GlobalBlock.h"

#include "global/AccumulationFrame.h"

PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data) {
    out_data->out_flags |= kSetupOutFlags;
    out_data->my_version = kEffectVersion;

    PF_UtilCallbacks& utils = *in_data->utils;
    PF_Handle handle = utils.host_new_handle(sizeof(GlobalBlock));
    if (handle == nullptr) {
        utils.ansi.strcpy(out_data->return_msg, "No enough memory for Vorlant");
        return PF_Interrupt_CANCEL;
    }
    // The accumulation record is left as the host's block holds it; only the
    // flag says whether it means anything.
    BlockOf(handle)->allocated = 0;

    // Added only once the block exists: a refused setup reports kSetupOutFlags without this bit.
    out_data->out_flags |= PF_OutFlag_DEEP_COLOR_AWARE;
    out_data->global_data = handle;
    return PF_Err_NONE;
}

PF_Err GlobalSetdown(PF_InData* in_data, PF_OutData* out_data) {
    PF_Handle handle = out_data->global_data;
    if (handle == nullptr) {
        return PF_Err_NONE;
    }
    PF_UtilCallbacks& utils = *in_data->utils;
    // The frame's record lies inside the block, so the frame goes before the handle; its error
    // waits until both are gone.
    const PF_Err err = DisposeAccumulationFrame(*in_data, *BlockOf(handle));
    utils.host_dispose_handle(handle);
    out_data->global_data = nullptr;
    return err;
}
