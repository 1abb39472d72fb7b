// Which controls are enabled: Transfer, Accumulation and Clear To only for
// Paste instances, and Clear To only with the two Blend modes. Display only:
// rendering reads every control whatever its state.
#ifndef VORLANT_CONTROLS_CONTROL_ENABLING_H
#define VORLANT_CONTROLS_CONTROL_ENABLING_H

#include "entry/CommandContext.h"

// Applies the rule for the current Instance and Transfer values. Every call
// in the sequence is made; the result is the code of the last one.
PF_Err UpdateControlEnabling(CommandContext& context);

// Shows control index enabled or disabled, from a copy of its current
// definition (the host's record is not changed). Disabling also folds up the
// control unless it is of a type that never folds. Returns the host's code;
// raises HostError 516 when the host offers no "PF Param Utils Suite" 2.
PF_Err SetControlEnabled(CommandContext& context, PF_ParamIndex index, bool enable);

#endif
