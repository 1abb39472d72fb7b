// A host for unit tests: it builds the records of a command, implements
// every callback the module calls, records each call with its arguments, can
// make the Nth call of any callback fail, and counts what the module holds
// (handles, worlds, suites), so a leak or an unbalanced release shows up as
// a test failure.
//
// Pixel operations are the reference host's own. Only one RecordingHost may
// exist at a time: the host's callbacks carry no pointer back to it.
#ifndef VORLANT_TESTS_SUPPORT_RECORDING_HOST_H
#define VORLANT_TESTS_SUPPORT_RECORDING_HOST_H

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/PF_Host.h"
#include "refhost/core/FaultInjector.h"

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

    // Control values, as the host would deliver them in the controls array.
    void SetInstance(A_long value) { controls_[1].u.pd.value = value; }
    void SetTransfer(A_long value) { controls_[2].u.pd.value = value; }
    void SetAccumulation(PF_Fixed value) { controls_[3].u.fd.value = value; }
    void SetClearTo(A_long value) { controls_[4].u.pd.value = value; }
    void SetInput(const PF_EffectWorld& world) { controls_[0].u.ld = world; }
    PF_ParamDef& Control(PF_ParamIndex index) { return controls_.at(static_cast<size_t>(index)); }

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
    int LiveHandles() const { return live_handles_; }
    int LiveWorlds() const { return live_worlds_; }
    int AcquiredSuites() const { return acquired_suites_; }
    // Controls declared through add_param, in order (copies).
    const std::vector<PF_ParamDef>& AddedParams() const { return added_params_; }
    // Definitions passed to PF_UpdateParamUI, with their indices, in order.
    const std::vector<std::pair<PF_ParamIndex, PF_ParamDef>>& UiUpdates() const {
        return ui_updates_;
    }

    // The global block's accumulation frame, or null without one.
    PF_EffectWorld* Accumulation();

    PF_InData in_data{};
    PF_OutData out_data{};

private:
    // Records a call and says whether it is to fail (and with what).
    bool Record(Call call, PF_Err* code);

    static RecordingHost* current_;
    friend struct Callbacks;

    PF_UtilCallbacks utils_{};
    SPBasicSuite basic_{};
    PF_ParamUtilsSuite2 param_utils_{};
    std::array<PF_ParamDef, 5> controls_{};
    std::array<PF_ParamDef*, 5> params_{};

    std::vector<Call> calls_;
    refhost::core::FaultInjector faults_;
    PF_Err update_ui_result_ = PF_Err_NONE;
    // What the module holds, so that whatever a test leaves behind is freed
    // when the host goes away (the counters have already told the test).
    std::set<PF_Handle> handles_;
    std::map<void*, PF_EffectWorld> worlds_;  // by host_private
    int live_handles_ = 0;
    int live_worlds_ = 0;
    int acquired_suites_ = 0;
    std::vector<PF_ParamDef> added_params_;
    std::vector<std::pair<PF_ParamIndex, PF_ParamDef>> ui_updates_;
};

}  // namespace testhost

#endif
