// The render command: Copy instances store their frame in the shared
// accumulation frame; Paste instances combine their frame with it in the
// chosen Transfer mode, show the result and store it back.
#ifndef VORLANT_RENDER_RENDER_H
#define VORLANT_RENDER_RENDER_H

#include "entry/CommandContext.h"

// Renders into context.output. Returns 0, the first failing host code, or
// 517 with a message when the global block is missing.
PF_Err Render(CommandContext& context);

#endif
