// Where each control sits in the controls array, and what its values mean.
#ifndef VORLANT_CONTROLS_PARAM_INDEX_H
#define VORLANT_CONTROLS_PARAM_INDEX_H

#include "host/PF_Params.h"

enum ParamIndex : PF_ParamIndex {
    kParamInput = 0,  // the input layer, supplied by the host
    kParamInstance = 1,
    kParamTransfer = 2,
    kParamAccumulation = 3,
    kParamClearTo = 4,
    kParamCount = 5  // the input layer and the four controls
};

// Instance popup values.
enum InstanceRole : A_long { kInstanceCopy = 1, kInstancePaste = 2 };

// Clear To popup values.
enum ClearTo : A_long { kClearToTransparent = 1, kClearToCurrentFrame = 2 };

// Transfer popup values (1-based, as the host delivers them).
enum TransferMode : A_long {
    kTransferBlend = 1,
    kTransferCompositeOver = 2,
    kTransferCompositeUnder = 3,
    kTransferScreen = 4,
    kTransferAdd = 5,
    kTransferSoftLight = 6,
    kTransferHardLight = 7,
    kTransferLighten = 8,
    kTransferDarken = 9,
    kTransferMultiply = 10,
    kTransferDifference = 11,
    kTransferColor = 12,
    kTransferOverlay = 13,
    kTransferLuminosity = 14,
    kTransferSeparator = 15,  // the menu's separator line; not selectable
    kTransferBlendClassic = 16,
    kTransferCompositeOverClassic = 17,
    kTransferCompositeUnderClassic = 18,
    kTransferCount = 18
};

#endif
