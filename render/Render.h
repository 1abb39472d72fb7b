// The render command: Copy instances store their frame in the shared
// accumulation frame; Paste instances combine their frame with it in the
// chosen Transfer mode, show the result and store it back.
#ifndef VORLANT_RENDER_RENDER_H
#define VORLANT_RENDER_RENDER_H

#include "entry/CommandContext.h"

// Renders into context.output. Returns 0, the first failing host code, or
// 517 with a message when the global block is missing.
//
// The host calls a render makes, in this order, are part of the contract:
// hosts and their tests rely on them (the order decides which world holds
// what when a call fails, and which calls a host sees for each mode). The
// amount is the Accumulation control held to [0, 1]; the frame is the
// accumulation frame (global/AccumulationFrame.h).
//  1. Without a global block: ansi.strcpy of "Global accumulation
//     lost!\rRecommend that you save your work and quit AE now!" into
//     return_msg, and 517. Nothing else is called.
//  2. For Transfer values below the separator (the host-composited modes and
//     Blend): ansi.sqrt(amount), once; the result (held to [0, 1]) is the
//     amount from here on. The separator and the Classic modes use the
//     amount itself.
//  3. The frame is readied: nothing when it is kept, else dispose_world of
//     the old frame (if any) and new_world with the output's size and depth.
//  4. Copy: copy(input to output), copy(input to frame); done.
//  5. Paste on a fresh start (a new frame, or current_time <= 0): with Clear
//     To Current Frame the two copies of step 4, done; with Transparent,
//     fill(output) and fill(frame) with a null colour and rectangle, then on.
//  6. Classic modes (16 to 18): the pass runs on the module's side, no host
//     call; nothing is drawn when the input's depth is not the output's.
//     Any other value above the separator draws nothing.
//  7. Blend (and values below it): blend(input, frame, ratio = amount x 65536 truncated,
//     into frame), then copy(frame to output).
//  8. Composite Over to the separator (2 to 15): copy(input to output), then
//     transfer_rect(in_data's quality, PF_MF_Alpha_STRAIGHT, in_data's field,
//     source rectangle &output->extent_hint, source frame, mode {xfer from
//     render/TransferMapping.h, rand_seed 0x7FFF, opacity = amount x 255 and
//     opacity16 = amount x 32768, truncated, rgb_only 0}, no mask, at (0, 0),
//     into output), then copy(output to frame).
// Every copy passes null rectangles. A failing call ends the render with its
// code at once: no later call is made.
PF_Err Render(CommandContext& context);

#endif
