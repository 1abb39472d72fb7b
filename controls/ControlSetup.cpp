#include "controls/ControlSetup.h"

#include "controls/ParamIndex.h"

namespace {

struct PopupControl {
    const char* name;
    PF_ParamUIFlags ui_flags;
    PF_ParamFlags flags;
    A_short num_choices;
    const char* choices;
};

// Every control is declared from a cleared definition.
PF_ParamDef Cleared() { return PF_ParamDef{}; }

PF_ParamDef Popup(const PF_ANSICallbacks& ansi, ParamIndex id, const PopupControl& control) {
    PF_ParamDef def = Cleared();
    ansi.strcpy(def.name, control.name);
    def.param_type = PF_Param_POPUP;
    def.id = id;
    def.ui_flags = control.ui_flags;
    def.flags = control.flags;
    def.u.pd.value = 1;
    def.u.pd.num_choices = control.num_choices;
    def.u.pd.dephault = 1;
    def.u.pd.namesptr = control.choices;
    return def;
}

PF_ParamDef AccumulationSlider(const PF_ANSICallbacks& ansi) {
    constexpr PF_Fixed kSeventyFivePercent = 0xC000;
    PF_ParamDef def = Cleared();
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
    return def;
}

}  // namespace

PF_Err SetupControls(CommandContext& context) {
    PF_InData& in = *context.in_data;
    const PF_ANSICallbacks& ansi = in.utils->ansi;

    // Everything after Instance starts disabled, matching the default Copy.
    PF_ParamDef defs[] = {
        Popup(ansi, kParamInstance,
              {"Instance", 0, PF_ParamFlag_SUPERVISE | PF_ParamFlag_CANNOT_TIME_VARY, 2,
               "Copy|Paste"}),
        Popup(ansi, kParamTransfer,
              {"Transfer", PF_PUI_DISABLED,
               PF_ParamFlag_SUPERVISE | PF_ParamFlag_COLLAPSE_TWIRLY |
                   PF_ParamFlag_CANNOT_TIME_VARY,
               kTransferCount, kTransferMenu}),
        AccumulationSlider(ansi),
        Popup(ansi, kParamClearTo,
              {"Clear To", PF_PUI_DISABLED, PF_ParamFlag_COLLAPSE_TWIRLY, 2,
               "Transparent|Current Frame"}),
    };
    for (PF_ParamDef& def : defs) {
        if (const PF_Err err = in.inter.add_param(in.effect_ref, -1, &def)) {
            return err;
        }
    }
    context.out_data->num_params = kParamCount;
    return PF_Err_NONE;
}
