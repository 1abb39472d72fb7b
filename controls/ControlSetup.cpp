/*
 * Builds the effect's control definitions from constant data and hands them to the host. A table
 * of fill functions sets the order; SetupControls walks it, giving each function a zeroed
 * definition to complete and then adding the result. The popups share one fill function driven by
 * a constant record, while the slider has its own.
 */
#include "controls/ControlSetup.h"

#include <cstring>
#include <iterator>

#include "controls/ParamIndex.h"

namespace {

struct PopupControl {
    ParamIndex id;
    const char* name;
    PF_ParamUIFlags ui_flags;
    PF_ParamFlags flags;
    A_short num_choices;
    const char* choices;
};

// Expects def to be zeroed, since just the popup's own fields are written. Menu values count from
// 1, so value and default both select the first entry: Copy, Blend or Transparent. The menu text
// is stored as a pointer, so it must outlive this call; string literals do.
void FillPopup(const PF_ANSICallbacks& ansi, const PopupControl& control, PF_ParamDef& def) {
    ansi.strcpy(def.name, control.name);
    def.param_type = PF_Param_POPUP;
    def.id = control.id;
    def.ui_flags = control.ui_flags;
    def.flags = control.flags;
    def.u.pd.value = 1;
    def.u.pd.num_choices = control.num_choices;
    def.u.pd.dephault = 1;
    def.u.pd.namesptr = control.choices;
}

void FillAccumulation(const PF_ANSICallbacks& ansi, PF_ParamDef& def) {
    // In 16.16 fixed point 0xC000 is 49152, and 49152 / 65536 = 0.75.
    constexpr PF_Fixed kSeventyFivePercent = 0xC000;
    ansi.strcpy(def.name, "Accumulation");
    def.param_type = PF_Param_FIX_SLIDER;
    def.id = kParamAccumulation;
    def.ui_flags = PF_PUI_DISABLED;
    def.flags = PF_ParamFlag_COLLAPSE_TWIRLY;
    def.u.fd.value = kSeventyFivePercent;
    def.u.fd.valid_min = 0;
    def.u.fd.valid_max = PF_Fixed_ONE;
    def.u.fd.slider_min = 0;
    def.u.fd.slider_max = PF_Fixed_ONE;
    def.u.fd.dephault = kSeventyFivePercent;
    def.u.fd.precision = 1;
    def.u.fd.display_flags = PF_ValueDisplayFlag_PERCENT;
}

// Everything after Instance starts disabled, matching the default Copy.
constexpr PopupControl kInstance = {kParamInstance, "Instance", 0,
                                    PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_TIME_VARY, 2,
                                    "Copy|Paste"};
// SUPERVISE makes the host report a change of this popup, which leads to UpdateControlEnabling;
// Clear To lacks the flag because no other control depends on it. The count of 18 includes the
// separator entry, so later entries keep their values.
constexpr PopupControl kTransfer = {
    kParamTransfer, "Transfer", PF_PUI_DISABLED,
    PF_ParamFlag_SUPERVISE | PF_ParamFlag_COLLAPSE_TWIRLY | PF_ParamFlag_CANNOT_TIME_VARY,
    kTransferCount, kTransferMenu};
constexpr PopupControl kClearTo = {kParamClearTo, "Clear To", PF_PUI_DISABLED,
                                   PF_ParamFlag_COLLAPSE_TWIRLY, 2, "Transparent|Current Frame"};

using FillControl = void (*)(const PF_ANSICallbacks&, PF_ParamDef&);

// In declaration order, which fixes each control's index.
constexpr FillControl kControls[] = {
    [](const PF_ANSICallbacks& ansi, PF_ParamDef& def) { FillPopup(ansi, kInstance, def); },
    [](const PF_ANSICallbacks& ansi, PF_ParamDef& def) { FillPopup(ansi, kTransfer, def); },
    FillAccumulation,
    [](const PF_ANSICallbacks& ansi, PF_ParamDef& def) { FillPopup(ansi, kClearTo, def); },
};
// The input layer is counted in kParamCount but not declared here, so 5 - 1 = 4 entries are
// expected. This checks the number of entries, not their order.
static_assert(std::size(kControls) == kParamCount - 1);

}  // namespace

PF_Err SetupControls(CommandContext& context) {
    PF_InData& in = *context.in_data;
    const PF_ANSICallbacks& ansi = in.utils->ansi;

    // One control at a time: clear a definition (padding included, so no
    // stray bytes reach the host), fill it, add it. A refusal stops here,
    // before the next control is even filled.
    for (const FillControl fill : kControls) {
        PF_ParamDef def;
        std::memset(&def, 0, sizeof def);
        fill(ansi, def);
        // Index -1 appends the control after those already added.
        if (const PF_Err err = in.inter.add_param(in.effect_ref, -1, &def)) {
            return err;
        }
    }
    context.out_data->num_params = kParamCount;
    return PF_Err_NONE;
}
