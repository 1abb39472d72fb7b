#include "render/Render.h"

PF_Err Render(CommandContext&) { return PF_Err_NONE; }
