// How the colours of a video's pictures map to RGB: the matrix and range of
// its YUV samples, and the primaries and transfer its tags name.
//
// Reading: the file's own tags decide; an untagged matrix is BT.709 for HD
// (wider than 1024 or taller than 576 pixels) and BT.601 for SD, as players
// assume; an untagged range is limited. Writing: YUV codecs get BT.709 (HD)
// or BT.601 (SD, SMPTE 170M tags) in limited range, and every output carries
// tags for matrix, range, primaries and transfer that say so. RGB codecs
// (FFV1 here) are tagged as RGB, full range, BT.709 primaries and transfer.
// An input's primaries and transfer that were read unconverted are kept
// (KeptColour).
#ifndef VORLANT_TOOL_IO_VIDEO_COLOUR_H
#define VORLANT_TOOL_IO_VIDEO_COLOUR_H

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace vorlant {

struct ColourTags {
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
};

// True for the sizes players treat as HD.
bool IsHdSize(int width, int height);

// The matrix and range a decoded picture of this size and these tags is
// read with (tags filled in as players do when missing).
ColourTags InputColour(const ColourTags& tags, int width, int height);

// The tags an output of this size is written with; rgb for a codec that
// stores RGB.
ColourTags OutputColour(int width, int height, bool rgb);

// The output's tags once the input's are kept where its pictures were not
// converted: the BT.601 family's primaries (SMPTE 170M, BT.470BG, BT.470M),
// SMPTE 240M and film primaries with their curve, instead of those the
// output's size names; a BT.470BG matrix where the output is written with
// BT.601's (the same coefficients). PAL stays PAL.
ColourTags KeptColour(const ColourTags& output, const ColourTags& input);

// Sets the YUV<->RGB conversion of an initialised scaler: yuv is the YUV
// side's colour (its matrix and range), to_rgb the direction. The RGB side
// is always full range. Formats that are not YUV ignore it.
void SetScalerColour(SwsContext* scaler, const ColourTags& yuv, bool to_rgb);

}  // namespace vorlant

#endif
