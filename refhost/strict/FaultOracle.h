// What the module must return when one host call of a command fails: the
// rule behind the fault-injection test and the fuzzer. Header only, so the
// fuzzer (built without the test framework) shares it.
#ifndef VORLANT_REFHOST_STRICT_FAULT_ORACLE_H
#define VORLANT_REFHOST_STRICT_FAULT_ORACLE_H

#include <cstring>
#include <optional>
#include <vector>

#include "host/PF_Host.h"
#include "refhost/strict/StrictHost.h"

namespace reliability {

// The code of a command in which failure fired, or nullopt where the failure
// does not decide it (the command then returns what it would have returned
// without the failure):
// - a handle that cannot be had (global setup): 517, with a message;
// - a suite that cannot be had: 516;
// - PF_UpdateParamUI: its code only when it is the command's last call of
//   it; the earlier calls' codes are not looked at;
// - dispose_world: its code at global setdown; at render the old frame is
//   dropped whatever it says;
// - every other callback: its own code, at once.
inline std::optional<PF_Err> ExpectedCode(const refhost::strict::InjectedFailure& failure,
                                          PF_Cmd cmd, const std::vector<const char*>& calls) {
    const auto is = [&](const char* name) { return std::strcmp(failure.callback, name) == 0; };
    if (is("host_new_handle")) return PF_Interrupt_CANCEL;
    if (is("AcquireSuite")) return PF_Err_BAD_CALLBACK_PARAM;
    if (is("PF_UpdateParamUI")) {
        for (std::size_t i = failure.call_index + 1; i < calls.size(); ++i) {
            if (std::strcmp(calls[i], "PF_UpdateParamUI") == 0) return std::nullopt;
        }
        return failure.code;
    }
    if (is("dispose_world")) {
        return cmd == PF_Cmd_GLOBAL_SETDOWN ? std::optional<PF_Err>(failure.code) : std::nullopt;
    }
    return failure.code;
}

inline constexpr const char* kNoMemoryMessage = "No enough memory for Vorlant";
inline constexpr const char* kLostAccumulationMessage =
    "Global accumulation lost!\rRecommend that you save your work and quit AE now!";

}  // namespace reliability

#endif
