// The records a host hands the module with every command, and the one table
// of callbacks in them. Every callback pointer in HostRecords points at a
// function of this file, which forwards the call to the HostCallbacks made
// current on the calling thread by a CallbackScope. A callback made while no
// host is current (outside any command) aborts the process with a line
// naming it: the module kept a callback pointer past its command.
//
// Threads: the current host is per thread; a command and its callbacks run
// on one thread, and hosts on different threads do not see each other.
#ifndef VORLANT_REFHOST_CORE_CALLBACK_TABLE_H
#define VORLANT_REFHOST_CORE_CALLBACK_TABLE_H

#include "host/PF_Host.h"
#include "refhost/core/HostCallbacks.h"
#include "refhost/core/InData.h"

namespace refhost::core {

// in_data and the callback records it points to. in_data.utils,
// in_data.pica_basicP and in_data.inter.add_param point into this object,
// which therefore cannot be copied or moved; the suite a successful
// AcquireSuite of "PF Param Utils Suite" hands out is param_utils.
struct HostRecords {
    explicit HostRecords(TimeBase time = {});
    HostRecords(const HostRecords&) = delete;
    HostRecords& operator=(const HostRecords&) = delete;

    PF_InData in_data{};
    PF_UtilCallbacks utils{};
    SPBasicSuite basic{};
    PF_ParamUtilsSuite2 param_utils{};
};

// Makes host the one this thread's callbacks reach, until the scope ends
// (then the previous one is current again). Scopes nest; end them in the
// reverse order of their start.
class CallbackScope {
public:
    explicit CallbackScope(HostCallbacks& host);
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    HostCallbacks* previous_;
};

}  // namespace refhost::core

#endif
