// The two records passed with every command: in-data (what the host tells
// the effect) and out-data (what the effect tells the host).
#ifndef VORLANT_HOST_PF_DATA_H
#define VORLANT_HOST_PF_DATA_H

#include "PF_Callbacks.h"
#include "PF_Suites.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bits of PF_OutData::out_flags.
enum {
    PF_OutFlag_NON_PARAM_VARY = 1 << 2,           // output may change without a control change
    PF_OutFlag_I_AM_OBSOLETE = 1 << 21,           // hidden from the effect menu
    PF_OutFlag_DEEP_COLOR_AWARE = 1 << 25,        // renders 16-bit worlds
    PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1 << 26    // wants PF_Cmd_UPDATE_PARAMS_UI
};

// Owned by the host; valid only during the command it comes with.
typedef struct PF_InData {
    PF_SpecVersion version;       // the API version the host speaks
    PF_InteractCallbacks inter;
    PF_UtilCallbacks* utils;
    PF_ProgPtr effect_ref;        // pass back with every callback
    PF_Quality quality;
    A_long current_time;          // in time_scale units; 0 is the composition's start
    A_long time_step;             // duration of one frame in time_scale units
    A_u_long time_scale;          // units per second
    PF_Field field;
    PF_Rect extent_hint;
    SPBasicSuite* pica_basicP;    // null when the host offers no suites
} PF_InData;

#define PF_RETURN_MSG_SIZE 256

// Owned by the host; the effect writes only the fields it means to set.
typedef struct PF_OutData {
    A_u_long my_version;          // set at global setup
    A_long out_flags;             // PF_OutFlag_* bits, set at global setup
    A_long num_params;            // controls including the input layer
    PF_Handle global_data;        // the effect's global block; handed back on every command
    char return_msg[PF_RETURN_MSG_SIZE];  // text the host shows after the command
} PF_OutData;

#ifdef __cplusplus
}
#endif

#endif
