// The texts the effect shows for the host's About and Options commands.
#ifndef VORLANT_ENTRY_ABOUT_H
#define VORLANT_ENTRY_ABOUT_H

#include "host/PF_Data.h"

// Writes the About text, followed by whatever return_msg held before, into
// return_msg, cut to 255 characters. Returns 0.
PF_Err AboutText(PF_InData* in_data, PF_OutData* out_data);

// The Options command: the effect has none, and says so. Returns 0.
PF_Err OptionsText(PF_InData* in_data, PF_OutData* out_data);

#endif
