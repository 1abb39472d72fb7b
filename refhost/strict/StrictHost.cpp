/*
 * Runs a module's entry point one command at a time and records each host rule the command broke
 * as text. Send and Render both go through Dispatch, which sets up the state the callbacks work
 * with, takes byte images of the controls, calls the entry point, compares, and runs the checks
 * common to all commands. Render adds checks on its two worlds once Dispatch has returned. An
 * instance must pass control setup before it accepts another command, and violations are numbered
 * by the running command count.
 */
#include "refhost/strict/StrictHost.h"

#include <cstring>
#include <stdexcept>

#include "refhost/core/CallbackTable.h"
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
    // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (count > 0) std::memcpy(bytes.data(), first, bytes.size());
    return bytes;
}

}  // namespace

StrictHost::StrictHost(PF_MainEntryFunc entry) : entry_(entry) {
    auto storage = std::make_unique<GuardedStorage>();
    // The raw pointer is taken before the move empties storage. core_ owns the object from then
    // on, so storage_ is valid exactly as long as core_ keeps it.
    storage_ = storage.get();
    core_ = std::make_unique<StrictCallbacks>(*this, std::move(storage));
}

// Defined here because the header only forward-declares StrictCallbacks, and unique_ptr needs the
// complete type to delete it.
StrictHost::~StrictHost() = default;

PF_InData& StrictHost::in_data() { return core_->in_data(); }

StrictInstance& StrictHost::NewInstance() {
    // Each instance has its own allocation, so its address, which serves as effect_ref, stays the
    // same when the vector grows.
    instances_.push_back(std::make_unique<StrictInstance>());
    return *instances_.back();
}

void StrictHost::RequireReady(PF_Cmd cmd, const StrictInstance* instance) const {
    // A null instance passes, since global commands have none, and so does control setup, the one
    // command that can make an instance ready.
    if (instance != nullptr && cmd != PF_Cmd_PARAMS_SETUP && !instance->ready_) {
        throw std::logic_error(std::string("strict host: no ") + CommandName(cmd) +
                               " for an instance whose control setup has not succeeded");
    }
}

PF_Err StrictHost::Send(PF_Cmd cmd, StrictInstance* instance) {
    return Dispatch(cmd, instance, nullptr);
}

PF_Err StrictHost::Render(StrictInstance& instance, GuardedWorld& input, GuardedWorld& output,
                          A_long time) {
    // Dispatch checks this again, but here it must come first so that a refused render leaves the
    // worlds, the controls and in_data untouched.
    RequireReady(PF_Cmd_RENDER, &instance);
    // Resolve recognises the two worlds by these ids. They are set before the record is copied
    // below, or the host's own change would count as the module's.
    input.world().host_private = reinterpret_cast<void*>(GuardedStorage::kInputId);
    output.world().host_private = reinterpret_cast<void*>(GuardedStorage::kOutputId);
    // Must precede Dispatch, whose byte image of the controls would otherwise show the layer
    // change as a breach.
    instance.controls_.SetLayer(input.world());
    PF_InData& in = in_data();
    in.current_time = time;
    in.extent_hint = output.world().extent_hint;
    const std::uint64_t input_hash = input.PixelHash();
    const PF_EffectWorld output_record = output.world();

    input_ = &input;
    output_ = &output;
    const PF_Err err = Dispatch(PF_Cmd_RENDER, &instance, &output.world());
    // These checks run after Dispatch, yet still name the right command because commands_ and
    // command_ keep their values until the next one.
    if (input.PixelHash() != input_hash) Violation("changed the input's pixels");
    if (!input.GuardsIntact()) Violation("wrote outside the input's pixels");
    if (!output.GuardsIntact()) Violation("wrote outside the output's pixels");
    if (std::memcmp(&output_record, &output.world(), sizeof output_record) != 0) {
        Violation("changed the output's world record");
    }
    input_ = nullptr;
    output_ = nullptr;
    instance.controls_.ClearLayer();
    return err;
}

PF_Err StrictHost::Dispatch(PF_Cmd cmd, StrictInstance* instance, PF_EffectWorld* output) {
    RequireReady(cmd, instance);
    // Counted only after the readiness check, so a command that throws there takes no number.
    ++commands_;
    command_ = cmd;
    instance_ = instance;
    command_calls_.clear();
    PF_InData& in = in_data();
    // The instance's address is the effect_ref that CheckRef later compares against; it is null
    // for global commands.
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(instance);
    out_data_.return_msg[0] = '\0';
    const bool setup = instance != nullptr && cmd == PF_Cmd_PARAMS_SETUP;
    // A repeated control setup starts from an empty list, so controls from the earlier one do not
    // linger. Other commands leave the list alone.
    if (setup) instance->declared_.clear();
    core_->SetCommand(setup ? &instance->declared_ : nullptr,
                      instance ? &instance->controls_ : nullptr);
    PF_ParamDef** params = instance ? instance->controls_.Pointers() : nullptr;
    // Empty lists for commands without an instance, so the references below have something to bind
    // to.
    static const std::vector<PF_ParamDef> kNoControls;
    static const std::vector<PF_ParamDef*> kNoPointers;
    const std::vector<PF_ParamDef>& defs =
        instance ? instance->controls_.Definitions() : kNoControls;
    const std::vector<PF_ParamDef*>& pointers =
        instance ? instance->controls_.PointerList() : kNoPointers;
    const auto controls_before = Bytes(defs.data(), defs.size());
    // The pointer array is imaged too: swapping two pointers would leave every definition
    // unchanged.
    const auto pointers_before = Bytes(pointers.data(), pointers.size());

    PF_Err err = PF_Err_NONE;
    {
        // The block limits the scope to the entry call, so it ends before the checks and the
        // rebuild.
        core::CallbackScope scope(*core_);
        err = entry_(cmd, &in, &out_data_, params, output, nullptr);
    }
    core_->SetCommand(nullptr, nullptr);

    if (instance != nullptr) {
        // Compared before Rebuild or Reset, which alter the same array on the host's behalf.
        if (Bytes(defs.data(), defs.size()) != controls_before ||
            Bytes(pointers.data(), pointers.size()) != pointers_before) {
            Violation("changed the host's controls array");
        }
        // From a successful control setup on the instance's controls are
        // what the module declared; a failed one leaves it unusable.
        if (setup) {
            if (err == PF_Err_NONE) {
                instance->controls_.Rebuild(instance->declared_);
            } else {
                instance->controls_.Reset();
            }
            // A failed repeat of control setup also clears readiness that an earlier success had
            // given.
            instance->ready_ = err == PF_Err_NONE;
        }
    }
    CheckAfterCommand();
    instance_ = nullptr;
    return err;
}

void StrictHost::CheckAfterCommand() {
    for (const auto& [suite, count] : core_->HeldSuites()) {
        Violation("still holds \"" + suite.first + "\" version " + std::to_string(suite.second) +
                  " (" + std::to_string(count) + " acquisitions not released)");
    }
    // Forgotten once reported, so a suite left held by one command is not blamed on the next.
    core_->ForgetHeldSuites();
    for (const std::uintptr_t id : storage_->BrokenWorlds()) {
        Violation("wrote outside the pixels of its world " + std::to_string(id));
    }
    // Storage gives only a number of broken handles, so each yields the same text: 2 broken
    // handles make two violations.
    for (std::size_t n = storage_->BrokenHandles(); n > 0; --n) {
        Violation("wrote outside the block of a handle");
    }
    if (out_data_.global_data != nullptr && !storage_->LiveHandle(out_data_.global_data)) {
        Violation("global_data holds a handle that is not live");
    }
    if (std::memchr(out_data_.return_msg, '\0', PF_RETURN_MSG_SIZE) == nullptr) {
        Violation("left return_msg without a terminating NUL");
        // The terminator is put in after the report, so later readers of the buffer stop inside
        // it.
        out_data_.return_msg[PF_RETURN_MSG_SIZE - 1] = '\0';
    }
}

void StrictHost::Violation(const std::string& what) {
    // For example, "command 3 (render): changed the input's pixels".
    const std::string text = "command " + std::to_string(commands_) + " (" +
                             CommandName(command_) + "): " + what;
    // Stored before the hook runs, so the list already holds the text if the hook throws.
    violations_.push_back(text);
    if (on_violation_) on_violation_(text);
}

void StrictHost::FailCall(std::uint64_t nth, PF_Err code, bool null_suite) {
    // PF_Err_NONE means success, so it cannot stand for a failure. The check comes before Cancel,
    // so a rejected call leaves a pending fault armed.
    if (code == PF_Err_NONE) {
        throw std::invalid_argument("a failing call needs a non-zero code");
    }
    core_->faults().Cancel();
    core_->faults().Arm("", nth, code, null_suite);
}

void StrictHost::CancelFault() { core_->faults().Cancel(); }

std::uint64_t StrictHost::FailableCalls() const { return core_->faults().FailableCalls(); }

void StrictHost::NoteFault(const char* callback, PF_Err code) {
    // Every callback logs itself before it asks, so it is the last one logged.
    fired_ = InjectedFailure{callback, commands_, command_calls_.size() - 1, code};
}

bool StrictHost::CheckRef(const char* callback, PF_ProgPtr effect_ref) {
    if (effect_ref != in_data().effect_ref) {
        Violation(std::string(callback) + " with an effect_ref that is not this command's");
        return false;
    }
    return true;
}

std::string StrictHost::Message() const {
    const void* end = std::memchr(out_data_.return_msg, '\0', PF_RETURN_MSG_SIZE);
    // Without a NUL the whole buffer is the message, so the read never passes its end.
    const std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - out_data_.return_msg)
            : PF_RETURN_MSG_SIZE;
    return std::string(out_data_.return_msg, length);
}

int StrictHost::LiveHandles() const { return core_->Counts().handles; }

int StrictHost::LiveWorlds() const { return core_->Counts().worlds; }

int StrictHost::HeldSuites() const { return core_->Counts().suites; }

// Returned by value, so the list does not follow worlds made or disposed later.
std::vector<PF_EffectWorld> StrictHost::ModuleWorlds() const { return storage_->LiveWorlds(); }

}  // namespace refhost::strict
