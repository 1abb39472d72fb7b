// The in-data every host of this project hands the module, set up once: the
// API version it speaks, full quality, whole frames, the time base, and its
// callback records. The host core's records (CallbackTable.h) start from
// this, and every host from them.
#ifndef VORLANT_REFHOST_CORE_IN_DATA_H
#define VORLANT_REFHOST_CORE_IN_DATA_H

#include "host/PF_Host.h"

namespace refhost {

// Frame timing handed to the module: frame k is at k x time_step.
struct TimeBase {
    A_long time_step = 1;
    A_u_long time_scale = 24;  // time units per second
};

namespace core {

// The host API version this host implements (in_data.version).
inline constexpr PF_SpecVersion kHostApiVersion = {13, 28};

// Fills in_data's host-wide fields: version, utils, pica_basicP, quality,
// field and time base. Per-command fields (effect_ref, current_time,
// extent_hint) and inter.add_param are left as they are. utils and basic
// must outlive every command sent with in_data.
void InitInData(PF_InData& in_data, PF_UtilCallbacks* utils, SPBasicSuite* basic,
                TimeBase time = {});

}  // namespace core
}  // namespace refhost

#endif
