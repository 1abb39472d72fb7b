// The effect's version as the module reports it: in global setup's
// my_version and in the About text. The numbers come from the project's
// version (generated VorlantVersion.h), which also writes the registration
// record's eVER, so the three cannot drift apart.
#ifndef VORLANT_GLOBAL_EFFECT_VERSION_H
#define VORLANT_GLOBAL_EFFECT_VERSION_H

#include "VorlantVersion.h"
#include "host/PF_Basics.h"

inline constexpr int kMajorVersion = VORLANT_VERSION_MAJOR;
inline constexpr int kMinorVersion = VORLANT_VERSION_MINOR;

// Major, minor, bug, stage and build packed as the host reads them.
inline constexpr A_u_long kEffectVersion = VORLANT_EFFECT_VERSION;

static_assert(kEffectVersion == ((A_u_long{VORLANT_VERSION_MAJOR} << 19) |
                                 (A_u_long{VORLANT_VERSION_MINOR} << 15) |
                                 (A_u_long{VORLANT_VERSION_BUG} << 11) |
                                 (A_u_long{VORLANT_VERSION_STAGE} << 9) |
                                 A_u_long{VORLANT_VERSION_BUILD}),
              "the packed version disagrees with its parts");

#endif
