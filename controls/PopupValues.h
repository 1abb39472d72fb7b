// What each popup control's values mean, 1-based as the host delivers them
// in u.pd.value. These are the effect's menu entries, not the host's
// compositing modes: TransferMenuValue selects an entry of the Transfer
// menu, and render/TransferMapping.h says which PF_TransferMode (if any) the
// host composites that entry with.
#ifndef VORLANT_CONTROLS_POPUP_VALUES_H
#define VORLANT_CONTROLS_POPUP_VALUES_H

#include "host/PF_Basics.h"

// Instance popup.
enum InstanceRole : A_long { kInstanceCopy = 1, kInstancePaste = 2 };

// Clear To popup.
enum ClearTo : A_long { kClearToTransparent = 1, kClearToCurrentFrame = 2 };

// Transfer popup, in menu order (kTransferMenu in controls/ControlSetup.h).
enum TransferMenuValue : A_long {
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
