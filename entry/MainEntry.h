// The module's exported entry point. Hosts find it by name in the module
// file; tests and benchmarks linked with the module's static library call
// it directly.
#ifndef VORLANT_ENTRY_MAIN_ENTRY_H
#define VORLANT_ENTRY_MAIN_ENTRY_H

#include "host/PF_Commands.h"

#if defined(_WIN32)
#define VORLANT_EXPORT __declspec(dllexport)
#else
#define VORLANT_EXPORT __attribute__((visibility("default")))
#endif

extern "C" VORLANT_EXPORT PF_Err MainEntry(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                           PF_ParamDef* params[], PF_LayerDef* output,
                                           void* extra);

#endif
