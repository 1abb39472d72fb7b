// The basic suite (how suites are found) and the suites the effect uses.
#ifndef VORLANT_HOST_PF_SUITES_H
#define VORLANT_HOST_PF_SUITES_H

#include "PF_Params.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef A_long SPErr;
#define kSPNoError 0

// Offered by the host in in-data's pica_basicP.
typedef struct SPBasicSuite {
    // Looks up a suite by name and version. On success stores the suite's
    // function table in *suite and returns 0; the table stays valid until
    // the matching ReleaseSuite. A non-zero result or a null table means the
    // suite is unavailable.
    SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);

    // Balances one AcquireSuite of the same name and version.
    SPErr (*ReleaseSuite)(const char* name, A_long version);
} SPBasicSuite;

#define kPFParamUtilsSuite "PF Param Utils Suite"
#define kPFParamUtilsSuiteVersion2 2

typedef struct PF_ParamUtilsSuite2 {
    // Shows control index with the UI flags (and, where the host allows,
    // the flags) of *def; *def is copied, the caller keeps it.
    PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex index,
                               const PF_ParamDef* def);
} PF_ParamUtilsSuite2;

#ifdef __cplusplus
}
#endif

#endif
