#include "refhost/strict/StrictHost.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "refhost/core/InData.h"
#include "refhost/strict/StrictCallbacks.h"

namespace refhost::strict {
namespace {

const char* CommandName(PF_Cmd cmd) {
    switch (cmd) {
        case PF_Cmd_ABOUT: return "About";
        case PF_Cmd_GLOBAL_SETUP: return "global setup";
        case PF_Cmd_GLOBAL_SETDOWN: return "global setdown";
        case PF_Cmd_PARAMS_SETUP: return "control setup";
        case PF_Cmd_DO_DIALOG: return "Options";
        case PF_Cmd_RENDER: return "render";
        case PF_Cmd_USER_CHANGED_PARAM: return "control change";
        case PF_Cmd_UPDATE_PARAMS_UI: return "control update";
        default: return "other command";
    }
}

// A byte image of a record, so that any change to it is seen, padding or not.
template <typename T>
std::vector<unsigned char> Bytes(const T* first, std::size_t count) {
    std::vector<unsigned char> bytes(sizeof(T) * count);
    if (count > 0) std::memcpy(bytes.data(), first, bytes.size());
    return bytes;
}

}  // namespace

StrictInstance::StrictInstance() {
    controls_[0].param_type = PF_Param_LAYER;
    for (std::size_t i : {1u, 2u, 4u}) {
        controls_[i].param_type = PF_Param_POPUP;
        controls_[i].u.pd.value = 1;
    }
    controls_[3].param_type = PF_Param_FIX_SLIDER;
    controls_[3].u.fd.value = 0xC000;
    for (std::size_t i = 0; i < kControls; ++i) {
        controls_[i].id = static_cast<A_long>(i);
        pointers_[i] = &controls_[i];
    }
}

void StrictInstance::Set(PF_ParamIndex index, A_long value) {
    PF_ParamDef& def = controls_.at(static_cast<std::size_t>(index));
    switch (def.param_type) {
        case PF_Param_POPUP: def.u.pd.value = value; break;
        case PF_Param_FIX_SLIDER: def.u.fd.value = value; break;
        default: throw std::out_of_range("control is not a popup or a fixed slider");
    }
}

const PF_ParamDef& StrictInstance::Control(PF_ParamIndex index) const {
    return controls_.at(static_cast<std::size_t>(index));
}

A_long StrictInstance::UiFlags(PF_ParamIndex index) const {
    return ui_flags_.at(static_cast<std::size_t>(index));
}

StrictHost::StrictHost(PF_MainEntryFunc entry) : entry_(entry), next_world_id_(kFirstModuleWorld) {
    StrictCallbacks::Install(*this);
    core::InitInData(in_data_, &utils_, &basic_);
}

StrictHost::~StrictHost() = default;

StrictInstance& StrictHost::NewInstance() {
    instances_.push_back(std::make_unique<StrictInstance>());
    return *instances_.back();
}

PF_Err StrictHost::Send(PF_Cmd cmd, StrictInstance* instance) {
    return Dispatch(cmd, instance, nullptr);
}

PF_Err StrictHost::Render(StrictInstance& instance, GuardedWorld& input, GuardedWorld& output,
                          A_long time) {
    input.world().host_private = reinterpret_cast<void*>(kInputId);
    output.world().host_private = reinterpret_cast<void*>(kOutputId);
    instance.controls_[0].u.ld = input.world();
    in_data_.current_time = time;
    in_data_.extent_hint = output.world().extent_hint;
    const std::uint64_t input_hash = input.PixelHash();
    const PF_EffectWorld output_record = output.world();

    input_ = &input;
    output_ = &output;
    const PF_Err err = Dispatch(PF_Cmd_RENDER, &instance, &output.world());
    if (input.PixelHash() != input_hash) Violation("changed the input's pixels");
    if (!input.GuardsIntact()) Violation("wrote outside the input's pixels");
    if (!output.GuardsIntact()) Violation("wrote outside the output's pixels");
    if (std::memcmp(&output_record, &output.world(), sizeof output_record) != 0) {
        Violation("changed the output's world record");
    }
    input_ = nullptr;
    output_ = nullptr;
    instance.controls_[0].u.ld = PF_EffectWorld{};
    return err;
}

PF_Err StrictHost::Dispatch(PF_Cmd cmd, StrictInstance* instance, PF_EffectWorld* output) {
    ++commands_;
    command_ = cmd;
    instance_ = instance;
    command_calls_.clear();
    in_data_.effect_ref = reinterpret_cast<PF_ProgPtr>(instance);
    out_data_.return_msg[0] = '\0';
    PF_ParamDef** params = instance ? instance->pointers_.data() : nullptr;
    if (instance != nullptr && cmd == PF_Cmd_PARAMS_SETUP) {
        instance->declared_.clear();
    }
    const auto controls_before =
        instance ? Bytes(instance->controls_.data(), StrictInstance::kControls)
                 : std::vector<unsigned char>{};
    const auto pointers_before =
        instance ? Bytes(instance->pointers_.data(), StrictInstance::kControls)
                 : std::vector<unsigned char>{};

    PF_Err err = PF_Err_NONE;
    {
        StrictCallbacks::Scope scope(*this);
        err = entry_(cmd, &in_data_, &out_data_, params, output, nullptr);
    }

    if (instance != nullptr) {
        if (Bytes(instance->controls_.data(), StrictInstance::kControls) != controls_before ||
            Bytes(instance->pointers_.data(), StrictInstance::kControls) != pointers_before) {
            Violation("changed the host's controls array");
        }
        // From now on the instance's controls are the module's own.
        if (cmd == PF_Cmd_PARAMS_SETUP && err == PF_Err_NONE &&
            instance->declared_.size() == StrictInstance::kControls - 1) {
            for (std::size_t i = 1; i < StrictInstance::kControls; ++i) {
                instance->controls_[i] = instance->declared_[i - 1];
                instance->ui_flags_[i] = instance->declared_[i - 1].ui_flags;
            }
        }
    }
    CheckAfterCommand();
    instance_ = nullptr;
    return err;
}

void StrictHost::CheckAfterCommand() {
    for (auto& [suite, count] : held_suites_) {
        if (count != 0) {
            Violation("still holds \"" + suite.first + "\" version " +
                      std::to_string(suite.second) + " (" + std::to_string(count) +
                      " acquisitions not released)");
            count = 0;
        }
    }
    for (const auto& [id, owned] : worlds_) {
        if (!owned.pixels->GuardsIntact()) {
            Violation("wrote outside the pixels of its world " + std::to_string(id));
        }
    }
    for (const auto& [handle, block] : handles_) {
        if (!GuardsOfHandleIntact(block)) {
            Violation("wrote outside the block of a handle");
        }
    }
    if (out_data_.global_data != nullptr) {
        if (handles_.count(out_data_.global_data) == 0) {
            Violation("global_data holds a handle that is not live");
        }
    }
    if (std::memchr(out_data_.return_msg, '\0', PF_RETURN_MSG_SIZE) == nullptr) {
        Violation("left return_msg without a terminating NUL");
        out_data_.return_msg[PF_RETURN_MSG_SIZE - 1] = '\0';
    }
}

void StrictHost::Violation(const std::string& what) {
    const std::string text = "command " + std::to_string(commands_) + " (" +
                             CommandName(command_) + "): " + what;
    violations_.push_back(text);
    if (on_violation_) on_violation_(text);
}

void StrictHost::FailCall(std::uint64_t nth, PF_Err code, bool null_suite) {
    if (code == PF_Err_NONE) {
        throw std::invalid_argument("a failing call needs a non-zero code");
    }
    faults_.Cancel();
    faults_.Arm("", nth, code, null_suite);
}

bool StrictHost::Fails(const char* callback, PF_Err* code) {
    const std::optional<core::Fault> fault = faults_.Check(callback, true);
    if (!fault) {
        return false;
    }
    fault_null_suite_ = fault->null_suite;
    // Every callback logs itself before it asks, so it is the last one logged.
    fired_ = InjectedFailure{callback, commands_, command_calls_.size() - 1, fault->code};
    *code = fault->code;
    return true;
}

bool StrictHost::CheckRef(const char* callback, PF_ProgPtr effect_ref) {
    if (effect_ref != in_data_.effect_ref) {
        Violation(std::string(callback) + " with an effect_ref that is not this command's");
        return false;
    }
    return true;
}

std::string StrictHost::Message() const {
    const void* end = std::memchr(out_data_.return_msg, '\0', PF_RETURN_MSG_SIZE);
    const std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - out_data_.return_msg)
            : PF_RETURN_MSG_SIZE;
    return std::string(out_data_.return_msg, length);
}

int StrictHost::LiveHandles() const { return static_cast<int>(handles_.size()); }

int StrictHost::LiveWorlds() const {
    int n = 0;
    for (const auto& entry : worlds_) n += entry.second.released ? 0 : 1;
    return n;
}

int StrictHost::HeldSuites() const {
    int n = 0;
    for (const auto& entry : held_suites_) n += entry.second;
    return n;
}

std::vector<PF_EffectWorld> StrictHost::ModuleWorlds() const {
    std::vector<PF_EffectWorld> records;
    for (const auto& entry : worlds_) {
        if (!entry.second.released) records.push_back(entry.second.record);
    }
    return records;
}

}  // namespace refhost::strict
