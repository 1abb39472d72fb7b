// What one command's handler works with: the host's records of this call and
// the suites acquired during it. Built on MainEntry's stack for control
// setup, render and the control-change commands; destroyed (releasing its
// suites) before MainEntry returns.
#ifndef VORLANT_ENTRY_COMMAND_CONTEXT_H
#define VORLANT_ENTRY_COMMAND_CONTEXT_H

#include "entry/HostError.h"
#include "entry/SuiteCache.h"
#include "host/PF_Data.h"

struct CommandContext {
    // Raises HostError 516 when the host offers no basic suite.
    CommandContext(PF_InData* in, PF_OutData* out, PF_ParamDef** controls_array,
                   PF_EffectWorld* output_world)
        : in_data(in),
          out_data(out),
          params(controls_array),
          output(output_world),
          suites(RequireBasicSuite(in)) {}

    PF_InData* in_data;
    PF_OutData* out_data;
    PF_ParamDef** params;    // index 0 is the input layer; see ParamIndex
    PF_EffectWorld* output;  // null for every command but render
    SuiteCache suites;

private:
    static SPBasicSuite* RequireBasicSuite(PF_InData* in) {
        if (in->pica_basicP == nullptr) {
            throw HostError{PF_Err_BAD_CALLBACK_PARAM};
        }
        return in->pica_basicP;
    }
};

#endif
