// A host for unit tests: it builds the records of a command, records each
// callback the module makes with its arguments, can make the Nth call of any
// callback fail, and counts what the module holds (handles, worlds, suites),
// so a leak or an unbalanced release shows up as a test failure.
//
// The callbacks, the fault injector and the counts are the host core's
// (refhost/core/HostCore.h), decorated with the record of each call; handle
// blocks start as junk (0xA5), as a real host's may.
//
// The host starts as a host that has applied the effect: at construction it
// sends the module's control setup once (not recorded, with out_data of its
// own, so in_data, out_data and the call log start untouched) and builds its
// controls array from what add_param declared, at the declared values.
// Every control setup a test sends that succeeds rebuilds it.
//
// Only one RecordingHost may exist at a time: it is the host the callbacks
// reach on its thread for its whole life, so that tests may also call the
// module's functions, and the callbacks, directly with its records.
#ifndef VORLANT_TESTS_SUPPORT_RECORDING_HOST_H
#define VORLANT_TESTS_SUPPORT_RECORDING_HOST_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/PF_Host.h"
#include <memory>

#include "refhost/core/CallbackTable.h"
#include "refhost/core/ControlArray.h"

namespace testhost {

// One callback as the module made it.
struct Call {
    std::string name;                 // the callback's field name, e.g. "new_world"
    std::vector<std::int64_t> values;  // its numeric arguments, in order
    std::vector<const void*> worlds;   // the worlds (or handle) it was given, in order
    std::string text;                  // suite name, or the string argument
};

class RecordingHost {
public:
    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // Sends one command to the module's MainEntry with this host's records.
    // output is passed as the output world (null for most commands).
    PF_Err Send(PF_Cmd cmd, PF_EffectWorld* output = nullptr);

    // Control values, as the host would deliver them in the controls array
    // (the module's own controls, by the module's indices).
    void SetInstance(A_long value);
    void SetTransfer(A_long value);
    void SetAccumulation(PF_Fixed value);
    void SetClearTo(A_long value);
    void SetInput(const PF_EffectWorld& world) { controls_.SetLayer(world); }
    // Throws std::out_of_range for an index the module did not declare.
    PF_ParamDef& Control(PF_ParamIndex index) { return controls_.Control(index); }
    std::size_t ControlCount() const { return controls_.size(); }

    // Fault injection through the hosts' one fault injector
    // (refhost/core/FaultInjector.h): the nth call (1-based, counted from
    // now) of the named callback fails. For callbacks returning an error code, code is
    // returned; host_new_handle returns null; AcquireSuite returns code, or
    // succeeds with a null suite when code is 0.
    void FailNth(const std::string& callback, int nth, PF_Err code);
    // The code every call of PF_UpdateParamUI returns from now on.
    void SetUpdateParamUIResult(PF_Err code) { update_ui_result_ = code; }
    // Hides the basic suite (in_data.pica_basicP becomes null).
    void RemoveBasicSuite() { in_data.pica_basicP = nullptr; }

    const std::vector<Call>& Calls() const { return calls_; }
    std::vector<Call> CallsNamed(const std::string& name) const;
    std::vector<std::string> CallNames() const;
    void ClearCalls() { calls_.clear(); }

    // What the module holds right now.
    int LiveHandles() const;
    int LiveWorlds() const;
    int AcquiredSuites() const;
    // Controls declared through add_param, in order (copies).
    const std::vector<PF_ParamDef>& AddedParams() const { return added_params_; }
    // Definitions passed to PF_UpdateParamUI, with their indices, in order.
    const std::vector<std::pair<PF_ParamIndex, PF_ParamDef>>& UiUpdates() const {
        return ui_updates_;
    }

    // The global block's accumulation frame, or null without one.
    PF_EffectWorld* Accumulation();

private:
    class Core;  // the host core with each callback recorded

    std::unique_ptr<Core> core_;  // made first: in_data refers into it

public:
    // The records sent with every command; in_data is the host core's.
    PF_InData& in_data;
    PF_OutData out_data{};

private:
    void DeclareControls();
    void Record(Call call) { calls_.push_back(std::move(call)); }

    static RecordingHost* current_;

    std::unique_ptr<refhost::core::CallbackScope> scope_;
    refhost::core::ControlArray controls_;
    std::vector<Call> calls_;
    PF_Err update_ui_result_ = PF_Err_NONE;
    std::vector<PF_ParamDef> added_params_;
    std::vector<std::pair<PF_ParamIndex, PF_ParamDef>> ui_updates_;
};

}  // namespace testhost

#endif
