// A strict host for tests and the fuzzer: it drives a module's entry point
// with its own implementation of every host callback, and holds the module
// to the host's rules, recording each breach as a violation:
//
// - every world it hands out or is handed back sits between guard bands,
//   checked after each command (the module's own worlds, the input and the
//   output, and the block behind every handle);
// - it knows which worlds and handles the module owns: disposing one twice,
//   disposing one the module does not own, or using a world after disposing
//   it is a violation, and the module's own records must not be altered;
// - suite acquisitions must be balanced within each command, and a suite is
//   used only while held;
// - the input's pixels and every host record (the controls array, the input
//   and output world records) are unchanged after each command; messages fit
//   return_msg.
//
// A dispose_world that fails still ends the module's ownership: the module
// must neither use nor dispose that world again (the host keeps its memory).
//
// Fault positions: the callbacks that report failure (add_param, new_world,
// dispose_world, copy, fill, blend, transfer_rect, host_new_handle,
// AcquireSuite, PF_UpdateParamUI) are counted in one sequence by the hosts'
// fault injector (refhost/core/FaultInjector.h), and the nth of them from a
// chosen point can be made to fail.
//
// Instances: the controls array of an instance is what the module declared
// with add_param at its last control setup (refhost/core/ControlArray.h).
// The host sends an instance's other commands (render, control change,
// control update) only once a control setup of it has succeeded, as a real
// host applies an effect before it uses it: until then, and after a control
// setup that failed, they throw std::logic_error, sending nothing.
//
// The callbacks are the host core's (refhost/core/HostCore.h) with the
// checks above around them; pixel operations are the reference host's own.
// The callbacks find their host through the thread they are called on: one
// command at a time per thread, and a callback outside a command aborts the
// process.
#ifndef VORLANT_REFHOST_STRICT_STRICT_HOST_H
#define VORLANT_REFHOST_STRICT_STRICT_HOST_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/PF_Host.h"
#include "refhost/core/ControlArray.h"
#include "refhost/strict/GuardedStorage.h"
#include "refhost/strict/GuardedWorld.h"

namespace refhost::strict {

// One effect instance: the controls array the host passes with its commands,
// control 0 the input layer and the others as the module declared them.
class StrictInstance {
public:
    StrictInstance() = default;
    StrictInstance(const StrictInstance&) = delete;
    StrictInstance& operator=(const StrictInstance&) = delete;

    // True once a control setup has succeeded, and until one fails.
    bool Ready() const { return ready_; }
    std::size_t ControlCount() const { return controls_.size(); }
    // Sets a popup's value or a fixed slider's value, by the control's type;
    // throws std::out_of_range for a control not declared or of another type.
    void Set(PF_ParamIndex index, A_long value) { controls_.SetValue(index, value); }
    const PF_ParamDef& Control(PF_ParamIndex index) const { return controls_.Control(index); }
    // The UI flags of the control as the module last showed it.
    A_long UiFlags(PF_ParamIndex index) const { return controls_.UiFlags(index); }
    // The definitions the module passed to add_param at the last control
    // setup, in order.
    const std::vector<PF_ParamDef>& Declared() const { return declared_; }

private:
    friend class StrictHost;
    friend class StrictCallbacks;

    core::ControlArray controls_;
    std::vector<PF_ParamDef> declared_;
    bool ready_ = false;
};

// The injected failure that fired.
struct InjectedFailure {
    const char* callback;   // the host's name of the callback
    std::uint64_t command;  // Commands() of the command it happened in
    std::size_t call_index; // its place in that command's CommandCalls()
    PF_Err code;
};

class StrictCallbacks;

class StrictHost {
public:
    // entry is the module's MainEntry (linked in, or from a loaded module
    // file, which must stay loaded for the life of the host).
    explicit StrictHost(PF_MainEntryFunc entry);
    // Frees whatever the module still holds; the counters have told.
    ~StrictHost();
    StrictHost(const StrictHost&) = delete;
    StrictHost& operator=(const StrictHost&) = delete;

    // A new instance, owned by the host for its lifetime; its address is the
    // effect_ref of its commands (global commands have a null effect_ref).
    StrictInstance& NewInstance();

    // Sends a command without worlds: instance null for global setup and
    // setdown, About and Options. return_msg is cleared before every
    // command. Returns the module's code. Throws std::logic_error for a
    // command other than control setup to an instance not Ready().
    PF_Err Send(PF_Cmd cmd, StrictInstance* instance = nullptr);

    // Sends a render of input into output at current_time time. Throws
    // std::logic_error, sending nothing, when instance is not Ready().
    PF_Err Render(StrictInstance& instance, GuardedWorld& input, GuardedWorld& output,
                  A_long time);

    // The nth failable callback from now (1-based) fails with code, which
    // must not be 0. With null_suite, an AcquireSuite that fails reports
    // success but hands back a null suite instead. Replaces any fault not
    // yet fired.
    void FailCall(std::uint64_t nth, PF_Err code, bool null_suite = false);
    void CancelFault();
    // Failable callbacks made since the host was created.
    std::uint64_t FailableCalls() const;
    // The last fault that fired, if any.
    const std::optional<InjectedFailure>& Fired() const { return fired_; }

    // Commands sent so far; the first command is number 1.
    std::uint64_t Commands() const { return commands_; }
    // Every callback of the last command, in order, by the host's names.
    const std::vector<const char*>& CommandCalls() const { return command_calls_; }

    // What the module holds right now.
    int LiveHandles() const;
    int LiveWorlds() const;
    int HeldSuites() const;
    // The records of the worlds the module owns, as the host made them.
    std::vector<PF_EffectWorld> ModuleWorlds() const;

    // Every breach so far, in order, as text naming the command.
    const std::vector<std::string>& Violations() const { return violations_; }
    // Called with each violation as it is found (for example to abort).
    void OnViolation(std::function<void(const std::string&)> hook) {
        on_violation_ = std::move(hook);
    }

    PF_InData& in_data();
    PF_OutData& out_data() { return out_data_; }
    std::string Message() const;

private:
    friend class StrictCallbacks;

    enum class Use { kRead, kWrite, kDispose };

    // Sending commands and the checks after each (StrictHost.cpp).
    void RequireReady(PF_Cmd cmd, const StrictInstance* instance) const;
    PF_Err Dispatch(PF_Cmd cmd, StrictInstance* instance, PF_EffectWorld* output);
    void CheckAfterCommand();
    void Violation(const std::string& what);
    void Log(const char* callback) { command_calls_.push_back(callback); }
    void NoteFault(const char* callback, PF_Err code);
    bool CheckRef(const char* callback, PF_ProgPtr effect_ref);

    // What the module owns (StrictOwnership.cpp).
    // The pixels behind a world record the module passed, or null (with a
    // violation) when the record is not one the module may use that way.
    PF_EffectWorld* Resolve(const char* callback, const PF_EffectWorld* world, Use use);
    // Reports a handle the module may not dispose; true when it may.
    bool CheckHandleDispose(PF_Handle handle);

    PF_MainEntryFunc entry_;
    GuardedStorage* storage_;                // owned by core_
    std::unique_ptr<StrictCallbacks> core_;  // the callbacks, with the records
    PF_OutData out_data_{};
    std::vector<std::unique_ptr<StrictInstance>> instances_;

    // The command being sent.
    PF_Cmd command_ = 0;
    StrictInstance* instance_ = nullptr;
    GuardedWorld* input_ = nullptr;
    GuardedWorld* output_ = nullptr;

    std::uint64_t commands_ = 0;
    std::optional<InjectedFailure> fired_;
    std::vector<const char*> command_calls_;
    std::vector<std::string> violations_;
    std::function<void(const std::string&)> on_violation_;
};

}  // namespace refhost::strict

#endif
