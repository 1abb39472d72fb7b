// Which host transfer mode each host-composited Transfer value uses.
#ifndef VORLANT_RENDER_TRANSFER_MAPPING_H
#define VORLANT_RENDER_TRANSFER_MAPPING_H

#include <array>

#include "controls/PopupValues.h"
#include "host/PF_World.h"

// The accumulation frame is the source and the output (holding the input)
// the destination, so Composite Over puts the accumulation behind the
// current frame and Composite Under puts it in front.
inline PF_TransferMode HostTransferMode(A_long transfer) {
    constexpr std::array<PF_TransferMode, kTransferSeparator + 1> kModes{
        PF_Xfer_BEHIND,      // 0: not a host-composited value
        PF_Xfer_BEHIND,      // 1 Blend: composited by blend, not here
        PF_Xfer_BEHIND,      // 2 Composite Over
        PF_Xfer_IN_FRONT,    // 3 Composite Under
        PF_Xfer_SCREEN,      // 4 Screen
        PF_Xfer_ADD,         // 5 Add
        PF_Xfer_SOFT_LIGHT,  // 6 Soft Light
        PF_Xfer_HARD_LIGHT,  // 7 Hard Light
        PF_Xfer_LIGHTEN,     // 8 Lighten
        PF_Xfer_DARKEN,      // 9 Darken
        PF_Xfer_MULTIPLY,    // 10 Multiply
        PF_Xfer_DIFFERENCE,  // 11 Difference
        PF_Xfer_COLOR,       // 12 Color
        PF_Xfer_OVERLAY,     // 13 Overlay
        PF_Xfer_LUMINOSITY,  // 14 Luminosity
        PF_Xfer_BEHIND,      // 15 the separator
    };
    if (transfer < 0 || transfer >= static_cast<A_long>(kModes.size())) {
        return PF_Xfer_BEHIND;
    }
    return kModes[static_cast<std::size_t>(transfer)];
}

#endif
