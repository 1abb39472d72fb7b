// Control (parameter) definitions.
#ifndef VORLANT_HOST_PF_PARAMS_H
#define VORLANT_HOST_PF_PARAMS_H

#include "PF_World.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef A_long PF_ParamIndex;  // 0 is the input layer; -1 in add_param appends
typedef A_long PF_ParamType;
enum {
    PF_Param_LAYER = 0,
    PF_Param_SLIDER = 1,
    PF_Param_FIX_SLIDER = 2,
    PF_Param_ANGLE = 3,
    PF_Param_CHECKBOX = 4,
    PF_Param_COLOR = 5,
    PF_Param_POINT = 6,
    PF_Param_POPUP = 7,
    PF_Param_CUSTOM = 8,
    PF_Param_NO_DATA = 9,
    PF_Param_FLOAT_SLIDER = 10,
    PF_Param_ARBITRARY_DATA = 11,
    PF_Param_PATH = 12
};

// PF_ParamDef::flags.
typedef A_long PF_ParamFlags;
enum {
    PF_ParamFlag_CANNOT_TIME_VARY = 1 << 1,  // cannot be animated
    PF_ParamFlag_COLLAPSE_TWIRLY = 1 << 5,   // shown folded up
    PF_ParamFlag_SUPERVISE = 1 << 6          // host reports every change
};

// PF_ParamDef::ui_flags.
typedef A_long PF_ParamUIFlags;
enum { PF_PUI_DISABLED = 1 << 5 };  // shown greyed out

// PF_FixedSliderDef::display_flags.
enum { PF_ValueDisplayFlag_NONE = 0, PF_ValueDisplayFlag_PERCENT = 1 << 0 };

// Popup: value and dephault are 1-based; namesptr is "A|B|C", owned by
// whoever declared the control and kept alive for as long as it is shown.
typedef struct PF_PopupDef {
    A_long value;
    A_short num_choices;
    A_short dephault;
    const char* namesptr;
} PF_PopupDef;

// Fixed-point slider: every value is 16.16.
typedef struct PF_FixedSliderDef {
    PF_Fixed value;
    PF_Fixed valid_min, valid_max;    // the host keeps values inside these
    PF_Fixed slider_min, slider_max;  // the range the slider shows
    PF_Fixed dephault;
    A_short precision;                // decimals shown
    A_short display_flags;            // PF_ValueDisplayFlag_*
} PF_FixedSliderDef;

typedef union PF_ParamDefUnion {
    PF_LayerDef ld;  // PF_Param_LAYER: the layer's frame at the current time
    PF_PopupDef pd;
    PF_FixedSliderDef fd;
} PF_ParamDefUnion;

#define PF_MAX_EFFECT_PARAM_NAME_LEN 31

// One control. At control setup the effect fills one and passes it to
// add_param, which copies it. In a command's controls array the host owns
// each definition; it holds the current value and is valid only during
// that command.
typedef struct PF_ParamDef {
    PF_ParamType param_type;
    A_long id;                 // stable identity across versions
    PF_ParamUIFlags ui_flags;
    PF_ParamFlags flags;
    char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
    PF_ParamDefUnion u;
} PF_ParamDef;

// The controls array passed with every command: params[i] for ParamIndex i.
typedef PF_ParamDef** PF_ParamList;

#ifdef __cplusplus
}
#endif

#endif
