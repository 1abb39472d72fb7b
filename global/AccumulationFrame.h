// The accumulation frame's whole life: made, re-made when a render's worlds
// no longer match it, and disposed. The frame lives in the global block and
// is made and disposed through the host's new_world and dispose_world; only
// these functions touch the block's frame record and its allocated flag.
#ifndef VORLANT_GLOBAL_ACCUMULATION_FRAME_H
#define VORLANT_GLOBAL_ACCUMULATION_FRAME_H

#include "global/GlobalBlock.h"
#include "host/PF_Data.h"

// The block's frame, or null while it holds none. Valid until the next call
// below on the same block.
PF_EffectWorld* AccumulationFrame(GlobalBlock& block);

// Readies the frame for a render of input into output. The frame is kept
// while it has the input's size and the output's depth; otherwise the old one
// (if any) is disposed (and is gone whatever dispose_world returns) and a new
// one is made with the output's size and depth, transparent black as the host
// makes worlds. *made says whether the frame is new in this render. Returns
// new_world's code; the block then holds no frame.
PF_Err ReadyAccumulationFrame(const PF_InData& in_data, GlobalBlock& block,
                              const PF_EffectWorld& input, const PF_EffectWorld& output,
                              bool* made);

// Disposes the frame, if any; the block holds none afterwards, whatever
// dispose_world returns. Returns dispose_world's code, or 0 without a frame.
PF_Err DisposeAccumulationFrame(const PF_InData& in_data, GlobalBlock& block);

#endif
