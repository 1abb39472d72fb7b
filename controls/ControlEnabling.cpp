/*
 * Turns the Instance and Transfer values into enabled states, sent to the host one control at a
 * time. UpdateControlEnabling picks the states; SetControlEnabled edits a definition and passes it
 * on through the suite that the context caches after its first use.
 */
#include "controls/ControlEnabling.h"

#include "controls/ParamIndex.h"

namespace {

// Types that have no folded-up form and keep their flags when disabled.
bool NeverFolds(PF_ParamType type) {
    switch (static_cast<A_u_long>(type)) {
        case PF_Param_LAYER:
        case PF_Param_CHECKBOX:
        case PF_Param_COLOR:
        case PF_Param_POINT:
        case PF_Param_POPUP:
        case PF_Param_ARBITRARY_DATA:
        case PF_Param_PATH:
            return true;
        default:
            return false;
    }
}

}  // namespace

PF_Err SetControlEnabled(CommandContext& context, PF_ParamIndex index, bool enable) {
    PF_ParamDef def = *context.params[index];
    if (enable) {
        def.ui_flags &= ~PF_PUI_DISABLED;
    } else {
        // Of the three controls driven below, just Accumulation, a slider, also folds; the two
        // popups get the disabled flag alone. Enabling leaves the fold flag as the host's record
        // has it.
        def.ui_flags |= PF_PUI_DISABLED;
        if (!NeverFolds(def.param_type)) {
            def.flags |= PF_ParamFlag_COLLAPSE_TWIRLY;
        }
    }
    const PF_ParamUtilsSuite2& suite = context.suites.ParamUtils();
    return suite.PF_UpdateParamUI(context.in_data->effect_ref, index, &def);
}

PF_Err UpdateControlEnabling(CommandContext& context) {
    const A_long instance = context.params[kParamInstance]->u.pd.value;
    const A_long transfer = context.params[kParamTransfer]->u.pd.value;

    if (instance == kInstanceCopy) {
        SetControlEnabled(context, kParamTransfer, false);
        SetControlEnabled(context, kParamAccumulation, false);
        return SetControlEnabled(context, kParamClearTo, false);
    }
    SetControlEnabled(context, kParamTransfer, true);
    SetControlEnabled(context, kParamAccumulation, true);
    SetControlEnabled(context, kParamClearTo, true);
    // This last call settles Clear To: Transfer 1 or 16 keeps it enabled, while 4 (Screen)
    // disables it again.
    const bool blends = transfer == kTransferBlend || transfer == kTransferBlendClassic;
    return SetControlEnabled(context, kParamClearTo, blends);
}
