// Where each control sits in the controls array. The popups' values are in
// controls/PopupValues.h, included here so that code reading both needs one
// include.
#ifndef VORLANT_CONTROLS_PARAM_INDEX_H
#define VORLANT_CONTROLS_PARAM_INDEX_H

#include "controls/PopupValues.h"
#include "host/PF_Params.h"

enum ParamIndex : PF_ParamIndex {
    kParamInput = 0,  // the input layer, supplied by the host
    kParamInstance = 1,
    kParamTransfer = 2,
    kParamAccumulation = 3,
    kParamClearTo = 4,
    kParamCount = 5  // the input layer and the four controls
};

#endif
