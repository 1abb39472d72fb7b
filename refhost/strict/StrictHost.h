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
// Pixel operations are the reference host's own. The callbacks find their
// host through the thread they are called on: one command at a time per
// thread, and a callback outside a command aborts the process.
#ifndef VORLANT_REFHOST_STRICT_STRICT_HOST_H
#define VORLANT_REFHOST_STRICT_STRICT_HOST_H

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/PF_Host.h"
#include "refhost/core/FaultInjector.h"
#include "refhost/strict/GuardedWorld.h"

namespace refhost::strict {

// One effect instance: the controls array the host passes with its commands.
// Control 0 is the input layer; 1 to 4 start as popups at 1 and a fixed
// slider (control 3) at 0xC000, and take the module's definitions once its
// control setup has declared all four.
class StrictInstance {
public:
    static constexpr std::size_t kControls = 5;

    StrictInstance();
    StrictInstance(const StrictInstance&) = delete;
    StrictInstance& operator=(const StrictInstance&) = delete;

    // Sets a popup's value or a fixed slider's value, by the control's type.
    void Set(PF_ParamIndex index, A_long value);
    const PF_ParamDef& Control(PF_ParamIndex index) const;
    // The UI flags of the control as the module last showed it.
    A_long UiFlags(PF_ParamIndex index) const;
    // The definitions the module passed to add_param, in order.
    const std::vector<PF_ParamDef>& Declared() const { return declared_; }

private:
    friend class StrictHost;
    friend struct StrictCallbacks;

    std::array<PF_ParamDef, kControls> controls_{};
    std::array<PF_ParamDef*, kControls> pointers_{};
    std::array<A_long, kControls> ui_flags_{};
    std::vector<PF_ParamDef> declared_;
};

// The injected failure that fired.
struct InjectedFailure {
    const char* callback;   // the host's name of the callback
    std::uint64_t command;  // Commands() of the command it happened in
    std::size_t call_index; // its place in that command's CommandCalls()
    PF_Err code;
};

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
    // command. Returns the module's code.
    PF_Err Send(PF_Cmd cmd, StrictInstance* instance = nullptr);

    // Sends a render of input into output at current_time time.
    PF_Err Render(StrictInstance& instance, GuardedWorld& input, GuardedWorld& output,
                  A_long time);

    // The nth failable callback from now (1-based) fails with code, which
    // must not be 0. With null_suite, an AcquireSuite that fails reports
    // success but hands back a null suite instead. Replaces any fault not
    // yet fired.
    void FailCall(std::uint64_t nth, PF_Err code, bool null_suite = false);
    void CancelFault() { faults_.Cancel(); }
    // Failable callbacks made since the host was created.
    std::uint64_t FailableCalls() const { return faults_.FailableCalls(); }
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

    PF_InData& in_data() { return in_data_; }
    PF_OutData& out_data() { return out_data_; }
    std::string Message() const;

private:
    friend struct StrictCallbacks;

    // A world the module made with new_world.
    struct ModuleWorld {
        std::unique_ptr<GuardedWorld> pixels;
        PF_EffectWorld record;  // as handed out
        bool released = false;  // dispose_world failed: no longer the module's
    };
    // A handle the module holds, made with host_new_handle.
    struct HandleBlock {
        std::unique_ptr<void*> master;
        std::unique_ptr<std::uint8_t[]> storage;  // guards around the block
        std::size_t size = 0;
    };
    enum class Use { kRead, kWrite, kDispose };

    // host_private of the worlds the host hands to a render; the worlds the
    // module makes get odd numbers from kFirstModuleWorld on.
    static constexpr std::uintptr_t kInputId = 2;
    static constexpr std::uintptr_t kOutputId = 4;
    static constexpr std::uintptr_t kFirstModuleWorld = 17;

    // Sending commands and the checks after each (StrictHost.cpp).
    PF_Err Dispatch(PF_Cmd cmd, StrictInstance* instance, PF_EffectWorld* output);
    void CheckAfterCommand();
    void Violation(const std::string& what);
    // Counts a failable call and says whether it is the one to fail.
    bool Fails(const char* callback, PF_Err* code);
    void Log(const char* callback) { command_calls_.push_back(callback); }
    bool CheckRef(const char* callback, PF_ProgPtr effect_ref);

    // What the module owns (StrictOwnership.cpp).
    // The pixels behind a world record the module passed, or null (with a
    // violation) when the record is not one the module may use that way.
    PF_EffectWorld* Resolve(const char* callback, const PF_EffectWorld* world, Use use);
    PF_Err NewWorld(A_long width, A_long height, A_long flags, PF_EffectWorld* world);
    PF_Err DisposeWorld(PF_EffectWorld* world, bool fail, PF_Err code);
    PF_Handle NewHandle(A_u_longlong size);
    void DisposeHandle(PF_Handle handle);
    bool GuardsOfHandleIntact(const HandleBlock& block) const;

    PF_MainEntryFunc entry_;
    PF_InData in_data_{};
    PF_OutData out_data_{};
    PF_UtilCallbacks utils_{};
    SPBasicSuite basic_{};
    PF_ParamUtilsSuite2 param_utils_{};
    std::vector<std::unique_ptr<StrictInstance>> instances_;

    // The command being sent.
    PF_Cmd command_ = 0;
    StrictInstance* instance_ = nullptr;
    GuardedWorld* input_ = nullptr;
    GuardedWorld* output_ = nullptr;

    std::map<std::uintptr_t, ModuleWorld> worlds_;  // by host_private
    std::uintptr_t next_world_id_;
    std::map<PF_Handle, HandleBlock> handles_;  // live
    // The master pointers of disposed handles, kept until the host goes
    // away, so that a handle is never reused and a second dispose is seen.
    std::map<PF_Handle, std::unique_ptr<void*>> retired_handles_;
    std::map<std::pair<std::string, A_long>, int> held_suites_;

    std::uint64_t commands_ = 0;
    core::FaultInjector faults_;
    bool fault_null_suite_ = false;  // of the fault that fired last
    std::optional<InjectedFailure> fired_;
    std::vector<const char*> command_calls_;
    std::vector<std::string> violations_;
    std::function<void(const std::string&)> on_violation_;
};

}  // namespace refhost::strict

#endif
