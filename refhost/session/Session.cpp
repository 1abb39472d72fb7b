/*
 * Drives one module through its entry point. Every command passes through Send, which sets up the
 * host for the instance and makes the call, and Require turns a failing code into a CommandError;
 * Render hands the code back instead. NewInstance must come before the calls that take an
 * instance, since it builds the controls they use. All commands share out_data_, so a message has
 * to be read before the next Send clears it.
 */
#include "refhost/session/Session.h"

#include <stdexcept>

namespace refhost {

Session::Session(const std::string& module_path, TimeBase time)
    : module_(LoadModule(module_path)), time_(time), host_(time) {
    // When this throws, the destructor does not run and no setdown is sent, but the members
    // already built are still destroyed.
    Require(Send(PF_Cmd_GLOBAL_SETUP, nullptr, nullptr), "global setup");
    set_up_ = true;
}

Session::~Session() {
    if (set_up_) {
        // The code is dropped because a destructor must not throw. host_ and module_ are still
        // alive here, as members are destroyed after this body.
        Send(PF_Cmd_GLOBAL_SETDOWN, nullptr, nullptr);
    }
}

// The effect_ref of a command is its EffectInstance (null for global
// commands). During control setup the module gets no controls array yet.
PF_Err Session::Send(PF_Cmd cmd, EffectInstance* instance, PF_EffectWorld* output,
                     std::vector<PF_ParamDef>* declaring) {
    core::CallbackScope scope(host_);
    host_.SetCommand(declaring, instance ? &instance->controls_ : nullptr);
    PF_InData& in_data = host_.in_data();
    in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(instance);
    PF_ParamDef** params = instance && declaring == nullptr ? instance->controls_.Pointers()
                                                            : nullptr;
    // Without this, a command that writes no message would leave the previous command's text for
    // Require and LastMessage.
    out_data_.return_msg[0] = '\0';
    const PF_Err err = module_->entry()(cmd, &in_data, &out_data_, params, output, nullptr);
    host_.SetCommand(nullptr, nullptr);
    return err;
}

void Session::Require(PF_Err err, const char* command) {
    if (err != PF_Err_NONE) {
        const std::string message = out_data_.return_msg;
        throw CommandError(module_->path() + ": " + command + " failed with code " +
                               std::to_string(err) + (message.empty() ? "" : ": " + message),
                           err, message);
    }
}

std::string Session::About() {
    Require(Send(PF_Cmd_ABOUT, nullptr, nullptr), "About");
    return out_data_.return_msg;
}

std::unique_ptr<EffectInstance> Session::NewInstance() {
    auto instance = std::make_unique<EffectInstance>();
    std::vector<PF_ParamDef> declared;
    // Passing declared makes Send give the module null params and hand this list to host_; Rebuild
    // then makes the controls from it.
    Require(Send(PF_Cmd_PARAMS_SETUP, instance.get(), nullptr, &declared), "control setup");
    instance->controls_.Rebuild(declared);
    return instance;
}

void Session::SetControl(EffectInstance& instance, PF_ParamIndex index, A_long value) {
    // The value is stored before the module is told, and it is not rolled back when Require
    // throws.
    instance.controls_.SetValue(index, value);
    if (instance.controls_.Control(index).flags & PF_ParamFlag_SUPERVISE) {
        Require(Send(PF_Cmd_USER_CHANGED_PARAM, &instance, nullptr), "control change");
    }
}

void Session::UpdateControlsUi(EffectInstance& instance) {
    Require(Send(PF_Cmd_UPDATE_PARAMS_UI, &instance, nullptr), "control update");
}

PF_Err Session::Render(EffectInstance& instance, const PF_EffectWorld& input,
                       PF_EffectWorld& output, A_long frame) {
    PF_InData& in_data = host_.in_data();
    instance.controls_.SetLayer(input);
    in_data.current_time = frame * time_.time_step;
    in_data.extent_hint = PF_Rect{0, 0, output.width, output.height};
    output.extent_hint = in_data.extent_hint;
    const PF_Err err = Send(PF_Cmd_RENDER, &instance, &output);
    // The layer is cleared before err is returned, so this happens for failing codes too.
    instance.controls_.ClearLayer();
    return err;
}

}  // namespace refhost
