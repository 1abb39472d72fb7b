/*
 * Keeps armed faults in arming order, each with a countdown that Check lowers on the calls it
 * addresses.
 */
#include "refhost/core/FaultInjector.h"

#include <cstring>

namespace refhost::core {

bool IsFailable(const char* callback) {
    for (const char* name : kFailableCallbacks) {
        if (std::strcmp(name, callback) == 0) return true;
    }
    return false;
}

// Stores the calls to let pass: nth 3 gives remaining 2, so two addressed calls count down to 0
// and the third fires.
void FaultInjector::Arm(std::string callback, std::uint64_t nth, PF_Err code, bool null_suite) {
    if (nth == 0) return;
    armed_.push_back({std::move(callback), nth - 1, Fault{code, null_suite}});
}

std::optional<Fault> FaultInjector::Check(const char* callback, bool failable) {
    if (failable) ++failable_calls_;
    std::optional<Fault> fired;
    for (auto it = armed_.begin(); it != armed_.end();) {
        const bool addressed = it->callback.empty() ? failable : it->callback == callback;
        if (addressed && it->remaining == 0 && !fired) {
            fired = it->fault;
            it = armed_.erase(it);
            continue;
        }
        // Runs even when another fault fired on this call. A fault already at 0 stays there and
        // waits for its next addressed call.
        if (addressed && it->remaining > 0) --it->remaining;
        ++it;
    }
    return fired;
}

}  // namespace refhost::core
