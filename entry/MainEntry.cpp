// The module's one exported function: routes each host command to its
// handler and turns every failure into a host error code. No exception ever
// leaves MainEntry.
#include <array>
#include <new>

#include "entry/MainEntry.h"

#include "controls/ControlEnabling.h"
#include "controls/ControlSetup.h"
#include "entry/About.h"
#include "entry/CommandContext.h"
#include "entry/HostError.h"
#include "global/GlobalBlock.h"
#include "render/Render.h"

namespace {

// A command is handled either with the bare records or with a
// CommandContext; exactly one of the two handlers is set.
struct Route {
    PF_Err (*plain)(PF_InData*, PF_OutData*);
    PF_Err (*with_context)(CommandContext&);
    bool reads_controls;  // the handler reads the controls array
    bool takes_output;    // the context carries the output world (render only)
};

constexpr Route kIgnored{nullptr, nullptr, false, false};

constexpr std::array<Route, PF_Cmd_UPDATE_PARAMS_UI + 1> kRoutes{{
    /* 0  PF_Cmd_ABOUT              */ {AboutText, nullptr, false, false},
    /* 1  PF_Cmd_GLOBAL_SETUP       */ {GlobalSetup, nullptr, false, false},
    /* 2                            */ kIgnored,
    /* 3  PF_Cmd_GLOBAL_SETDOWN     */ {GlobalSetdown, nullptr, false, false},
    /* 4  PF_Cmd_PARAMS_SETUP       */ {nullptr, SetupControls, false, false},
    /* 5  PF_Cmd_SEQUENCE_SETUP     */ kIgnored,
    /* 6  PF_Cmd_SEQUENCE_RESETUP   */ kIgnored,
    /* 7  PF_Cmd_SEQUENCE_FLATTEN   */ kIgnored,
    /* 8  PF_Cmd_SEQUENCE_SETDOWN   */ kIgnored,
    /* 9  PF_Cmd_DO_DIALOG          */ {OptionsText, nullptr, false, false},
    /* 10 PF_Cmd_FRAME_SETUP        */ kIgnored,
    /* 11 PF_Cmd_RENDER             */ {nullptr, Render, true, true},
    /* 12 PF_Cmd_FRAME_SETDOWN      */ kIgnored,
    /* 13 PF_Cmd_USER_CHANGED_PARAM */ {nullptr, UpdateControlEnabling, true, false},
    /* 14 PF_Cmd_UPDATE_PARAMS_UI   */ {nullptr, UpdateControlEnabling, true, false},
}};

PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                PF_LayerDef* output) {
    const auto selector = static_cast<A_u_long>(cmd);
    if (selector >= kRoutes.size()) {
        return PF_Err_NONE;
    }
    const Route& route = kRoutes[selector];
    if (route.plain == nullptr && route.with_context == nullptr) {
        return PF_Err_NONE;
    }
    // A host always passes these; without them there is nothing to work on.
    if (in_data == nullptr || out_data == nullptr || in_data->utils == nullptr ||
        (route.reads_controls && params == nullptr) || (route.takes_output && output == nullptr)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (route.plain != nullptr) {
        return route.plain(in_data, out_data);
    }
    // The context releases its suites when it goes out of scope, whether the
    // handler returns or raises.
    CommandContext context(in_data, out_data, params, route.takes_output ? output : nullptr);
    return route.with_context(context);
}

}  // namespace

PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                 PF_LayerDef* output, void* extra) {
    (void)extra;
    try {
        return Dispatch(cmd, in_data, out_data, params, output);
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (const HostError& error) {
        return error.code;
    } catch (...) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
}
