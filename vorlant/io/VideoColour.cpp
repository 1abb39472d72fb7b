/*
 * Chooses the matrix, range, primaries and transfer a picture is read or written with, and sets
 * the scaler to match. InputColour fills in the matrix and range a decoded picture's tags lack,
 * OutputColour builds a full set from the size or RGB storage, and KeptColour lays an input's SD
 * tags over such a set. Only matrix and range reach SetScalerColour; primaries and transfer stay
 * tags and convert nothing here.
 */
#include "vorlant/io/VideoColour.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace vorlant {
namespace {

// swscale's name for a matrix.
int ScalerMatrix(AVColorSpace matrix) {
    switch (matrix) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    default: return SWS_CS_ITU601;
    }
}

}  // namespace

// One side over its limit is enough: 1024x576 is SD, while 1280x536 and 720x608 are both HD.
bool IsHdSize(int width, int height) { return width > 1024 || height > 576; }

ColourTags InputColour(const ColourTags& tags, int width, int height) {
    ColourTags c = tags;
    if (c.matrix == AVCOL_SPC_UNSPECIFIED || c.matrix == AVCOL_SPC_RESERVED) {
        c.matrix = IsHdSize(width, height) ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    }
    // Whatever is not explicitly full range becomes limited, so later code meets only these two
    // values.
    if (c.range != AVCOL_RANGE_JPEG) c.range = AVCOL_RANGE_MPEG;
    return c;
}

ColourTags OutputColour(int width, int height, bool rgb) {
    const bool hd = IsHdSize(width, height);
    ColourTags c;
    if (rgb) {
        c.matrix = AVCOL_SPC_RGB;
        c.range = AVCOL_RANGE_JPEG;
        c.primaries = AVCOL_PRI_BT709;
        c.transfer = AVCOL_TRC_BT709;
    } else if (hd) {
        c.matrix = AVCOL_SPC_BT709;
        c.range = AVCOL_RANGE_MPEG;
        c.primaries = AVCOL_PRI_BT709;
        c.transfer = AVCOL_TRC_BT709;
    } else {
        c.matrix = AVCOL_SPC_SMPTE170M;
        c.range = AVCOL_RANGE_MPEG;
        c.primaries = AVCOL_PRI_SMPTE170M;
        c.transfer = AVCOL_TRC_SMPTE170M;
    }
    return c;
}

ColourTags KeptColour(const ColourTags& output, const ColourTags& input) {
    ColourTags c = output;
    switch (input.primaries) {
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_BT470BG:
    case AVCOL_PRI_BT470M:
    case AVCOL_PRI_SMPTE240M:
    case AVCOL_PRI_FILM:
        c.primaries = input.primaries;
        // The transfer is looked at only once the primaries have matched; one not listed leaves
        // the output's curve beside the input's primaries.
        switch (input.transfer) {
        case AVCOL_TRC_BT709:
        case AVCOL_TRC_SMPTE170M:
        case AVCOL_TRC_GAMMA22:
        case AVCOL_TRC_GAMMA28:
        case AVCOL_TRC_SMPTE240M: c.transfer = input.transfer; break;
        default: break;
        }
        break;
    default: break;
    }
    // ScalerMatrix gives both names the same table, so this changes the tag without making the
    // samples wrong.
    if (c.matrix == AVCOL_SPC_SMPTE170M && input.matrix == AVCOL_SPC_BT470BG) {
        c.matrix = AVCOL_SPC_BT470BG;
    }
    return c;
}

void SetScalerColour(SwsContext* scaler, const ColourTags& yuv, bool to_rgb) {
    const int* table = sws_getCoefficients(ScalerMatrix(yuv.matrix));
    const int yuv_full = yuv.range == AVCOL_RANGE_JPEG ? 1 : 0;
    // The table is the YUV side's on both ends: the RGB side ignores it.
    if (to_rgb) {
        // Source table and range come first, then the destination's, with 1 for full range;
        // brightness 0 and 1 << 16 (1.0 in 16.16 fixed point) for contrast and saturation leave
        // the picture unadjusted.
        sws_setColorspaceDetails(scaler, table, yuv_full, table, 1, 0, 1 << 16, 1 << 16);
    } else {
        sws_setColorspaceDetails(scaler, table, 1, table, yuv_full, 0, 1 << 16, 1 << 16);
    }
}

}  // namespace vorlant
