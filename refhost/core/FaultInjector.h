// The one fault injector of the project's hosts: a failable host callback
// asks it, on every call, whether this call is to fail. A fault is addressed
// by the callback's name as the host writes it ("new_world",
// "AcquireSuite", ...) and its position: the nth call of that callback, or,
// without a name, the nth failable call of any callback, counted from when
// the fault is armed. Several faults may be armed at once; each fires once
// (when two are due at the same call, the one armed first fires and the
// other at the next call it addresses).
//
// Not locked: used by one host on the thread its commands run on.
#ifndef VORLANT_REFHOST_CORE_FAULT_INJECTOR_H
#define VORLANT_REFHOST_CORE_FAULT_INJECTOR_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/PF_Basics.h"

namespace refhost::core {

// The callbacks that report failure, in the order hosts list them. The rest
// (host_dispose_handle, sprintf, strcpy, sqrt, ReleaseSuite) cannot fail.
inline constexpr const char* kFailableCallbacks[] = {
    "add_param", "new_world",       "dispose_world", "copy",         "fill",
    "blend",     "transfer_rect",   "host_new_handle", "AcquireSuite", "PF_UpdateParamUI"};

bool IsFailable(const char* callback);

// A fault that fired: the code the call returns. With null_suite, an
// AcquireSuite reports success but hands back a null suite instead.
struct Fault {
    PF_Err code = PF_Err_NONE;
    bool null_suite = false;
};

class FaultInjector {
public:
    // Arms a fault: the nth call (1-based, from now) of callback, or of any
    // failable callback when callback is empty, fails with code. nth 0 arms
    // nothing.
    void Arm(std::string callback, std::uint64_t nth, PF_Err code, bool null_suite = false);
    // Disarms every fault not yet fired.
    void Cancel() { armed_.clear(); }
    bool AnyArmed() const { return !armed_.empty(); }

    // Counts one call of callback (failable says whether it can fail) and
    // returns the fault it is to fail with, if any. Call it once per call.
    std::optional<Fault> Check(const char* callback, bool failable);

    // Failable calls counted since the injector was made.
    std::uint64_t FailableCalls() const { return failable_calls_; }

private:
    struct Pending {
        std::string callback;  // empty: any failable callback
        std::uint64_t remaining;  // calls to let pass before the failing one
        Fault fault;
    };
    std::vector<Pending> armed_;
    std::uint64_t failable_calls_ = 0;
};

}  // namespace refhost::core

#endif
