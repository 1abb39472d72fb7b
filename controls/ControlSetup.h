// The four controls the effect declares at the host's control setup.
#ifndef VORLANT_CONTROLS_CONTROL_SETUP_H
#define VORLANT_CONTROLS_CONTROL_SETUP_H

#include "entry/CommandContext.h"

// The Transfer menu, one entry per TransferMenuValue.
inline constexpr const char* kTransferMenu =
    "Blend|Composite Over|Composite Under|Screen|Add|Soft Light|Hard Light|Lighten|Darken|"
    "Multiply|Difference|Color|Overlay|Luminosity|(-|Blend - Classic|Composite Over - Classic|"
    "Composite Under - Classic";

// Declares Instance, Transfer, Accumulation and Clear To, in that order, with
// add_param, then sets num_params to 5. The first refusal is returned at
// once: later controls are not declared and num_params is left as it was.
PF_Err SetupControls(CommandContext& context);

#endif
