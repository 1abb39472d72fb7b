// A headless host session: one loaded module, its global state, and the
// effect instances applied to layers. The session sends global setup when it
// starts and global setdown when it ends, keeps the module's global_data and
// hands it to every command.
//
// Lifetimes: the session owns the loaded module. An EffectInstance belongs to
// the session that made it and must not outlive it (its controls hold
// pointers into the module, such as a popup's namesptr, which point into the
// module file's memory and are valid only while the session is). Worlds the
// caller passes to Render are only used during the call.
//
// Threads: a session is used from one thread at a time. During a command the
// host's callbacks find their session through a thread-local pointer set for
// that command (refhost/core/CallbackTable.h), so a command must run on the
// thread that called into the session; sessions on different threads do not
// share that state. Nothing in a session is locked. Its pixel settings
// (SetPixelSettings) apply to its own operations only.
//
// The callbacks are the host core's (refhost/core/HostCore.h), as in every
// host of this project.
//
// Errors: constructing, NewInstance, About, SetControl and UpdateControlsUi
// throw (ModuleLoadError, CommandError, std::out_of_range); Render returns the
// module's code instead, as a render loop checks each frame.
#ifndef VORLANT_REFHOST_SESSION_SESSION_H
#define VORLANT_REFHOST_SESSION_SESSION_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/PF_Host.h"
#include "refhost/core/ControlArray.h"
#include "refhost/core/HostCore.h"
#include "refhost/core/InData.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/pixels/PixelSettings.h"

namespace refhost {

// A command the module refused: its code and the text it left in return_msg.
class CommandError : public std::runtime_error {
public:
    CommandError(const std::string& what, PF_Err code, std::string message)
        : std::runtime_error(what), code_(code), message_(std::move(message)) {}
    PF_Err code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    PF_Err code_;
    std::string message_;
};

// TimeBase (frame k is at k x time_step) is declared in refhost/core/InData.h.

// One effect instance on one layer: its own controls array, built from what
// the module declared at control setup (defaults included), and the UI state
// the module last reported for each control.
class EffectInstance {
public:
    std::size_t ControlCount() const { return controls_.size(); }
    const PF_ParamDef& Control(PF_ParamIndex index) const { return controls_.Control(index); }
    // The UI flags the module last asked for (PF_PUI_DISABLED etc.).
    A_long UiFlags(PF_ParamIndex index) const { return controls_.UiFlags(index); }
    bool Enabled(PF_ParamIndex index) const { return (UiFlags(index) & PF_PUI_DISABLED) == 0; }

private:
    friend class Session;

    core::ControlArray controls_;  // index 0 is the input layer
};

// HostCounts (what the module holds from the host right now) is declared in
// refhost/core/HostCore.h.

class Session {
public:
    // Loads the module (record first) and sends global setup. Throws
    // ModuleLoadError or CommandError.
    explicit Session(const std::string& module_path, TimeBase time = {});
    // Sends global setdown.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const LoadedModule& module() const { return *module_; }
    const PF_OutData& out_data() const { return out_data_; }

    // The About text the module writes.
    std::string About();

    // Applies the effect once more: sends control setup and returns the new
    // instance with its controls at their defaults, as the module declared
    // them (control 0 is the input layer). Throws CommandError.
    std::unique_ptr<EffectInstance> NewInstance();

    // Sets a popup's or a slider's value (the field the control's type uses):
    // a popup's 1-based menu position (u.pd.value), a fixed slider's raw
    // 16.16 value (u.fd.value, 0x10000 for 1.0; a percent slider's 100 % is
    // 0x10000), with no check against the control's range. When the control
    // is supervised the module is told with PF_Cmd_USER_CHANGED_PARAM.
    // Throws CommandError or std::out_of_range (index out of range, or a
    // control that is neither a popup nor a fixed slider).
    void SetControl(EffectInstance& instance, PF_ParamIndex index, A_long value);

    // Sends PF_Cmd_UPDATE_PARAMS_UI, as a host does when it redraws controls.
    void UpdateControlsUi(EffectInstance& instance);

    // Renders frame k of a layer: input is the layer's frame, output a world
    // of the same size and depth that receives the result. The frame is sent
    // at time k x time_step. Render rewrites output.extent_hint (and
    // in_data's) to the whole output, (0, 0, width, height), before the
    // command: the module composites over that rectangle. Returns the
    // module's code and does not throw for a refusal; return_msg is in
    // LastMessage().
    PF_Err Render(EffectInstance& instance, const PF_EffectWorld& input, PF_EffectWorld& output,
                  A_long frame);

    // The text the last command left in return_msg.
    std::string LastMessage() const { return out_data_.return_msg; }

    // The pixel settings (threads, kernels) of this session's copy, fill,
    // blend and transfer_rect; until set, the process-wide ones. Settings
    // of one session never reach another's operations, even on the same
    // thread. Set between renders.
    void SetPixelSettings(const PixelSettings& settings) { host_.SetPixelSettings(settings); }

    // What the module holds from this session's host right now.
    HostCounts Counts() const { return host_.Counts(); }

private:
    PF_Err Send(PF_Cmd cmd, EffectInstance* instance, PF_EffectWorld* output,
                std::vector<PF_ParamDef>* declaring = nullptr);
    void Require(PF_Err err, const char* command);

    std::unique_ptr<LoadedModule> module_;
    TimeBase time_;
    core::HostCore host_;
    PF_OutData out_data_{};
    bool set_up_ = false;
};

}  // namespace refhost

#endif
