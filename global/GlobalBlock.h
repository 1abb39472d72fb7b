// The one block of state shared by every instance of the effect for as long
// as the module is loaded: the accumulation frame.
#ifndef VORLANT_GLOBAL_GLOBAL_BLOCK_H
#define VORLANT_GLOBAL_GLOBAL_BLOCK_H

#include "global/EffectVersion.h"
#include "host/PF_Data.h"

// Lives in a host handle stored in out-data's global_data, created by global
// setup and freed by global setdown; the module owns it in between. Reached
// by dereferencing the handle; never locked.
struct GlobalBlock {
    // The accumulation frame; meaningful only while allocated is 1, and then
    // owned by the block. Made, re-made and disposed only through
    // global/AccumulationFrame.h.
    PF_EffectWorld accumulation;
    unsigned char allocated;  // 0 or 1
};

// The out flags the effect reports at global setup; the registration record
// declares the same bits.
inline constexpr A_long kSetupOutFlags =
    PF_OutFlag_NON_PARAM_VARY | PF_OutFlag_I_AM_OBSOLETE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
inline constexpr A_long kGlobalOutFlags = kSetupOutFlags | PF_OutFlag_DEEP_COLOR_AWARE;

inline GlobalBlock* BlockOf(PF_Handle handle) { return static_cast<GlobalBlock*>(*handle); }

// Creates the block and stores its handle in out-data's global_data. When no
// handle can be had: "No enough memory for Vorlant" in return_msg and 517.
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data);

// Frees the accumulation frame (if any) and the block, and clears
// global_data. Returns dispose_world's code; the block is freed regardless.
// Without a block it returns 0 and calls nothing.
PF_Err GlobalSetdown(PF_InData* in_data, PF_OutData* out_data);

#endif
