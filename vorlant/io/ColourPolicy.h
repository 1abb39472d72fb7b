// The tool's colour rules for video, in one place: which tags a picture is
// read with, which colours are converted to the working space, which are
// refused, and which tags an output is written with. The reader and the
// writer ask here; VideoGamut.h does the conversion decided here, and the
// scaler (VideoScaler.h) applies the matrix and range.
//
// The working space is BT.709 primaries with the BT.709 curve: what the tool
// writes for HD, and what players assume for untagged HD.
//
// Reading (the rules follow what players show):
//  - A picture's own tags win over its stream's (PictureTags).
//  - YUV samples: the tagged matrix; untagged, BT.709 for HD (wider than 1024
//    or taller than 576 pixels) and BT.601 for SD. The tagged range;
//    untagged, limited (InputColour).
//  - Primaries BT.2020 and Display P3 (SMPTE EG 432, D65) are converted:
//    linearised with the file's curve, through the 3x3 matrix between the
//    primaries (both white points D65), clipped to the BT.709 gamut and
//    encoded with the BT.709 curve. The transfers sRGB (IEC 61966-2-1) and
//    linear are converted too: linearised and encoded again; linear starts
//    from 16 bits, as 8-bit values are too coarse in its darks.
//  - Not converted, as players do not: the BT.601 family's primaries (SMPTE
//    170M, BT.470BG, BT.470M), SMPTE 240M and film primaries, which are close
//    to BT.709, and the rare DCI-P3 of its own white (SMPTE 431), EBU 3213 and
//    XYZ ones; the curves that are BT.709's or are treated as it (BT.2020 10
//    and 12 bit, SMPTE 170M, BT.470BG and BT.470M, SMPTE 240M, BT.1361,
//    xvYCC); anything untagged.
//  - Refused (ColourProblem): HDR transfers (PQ, HLG), which cannot be shown
//    right without tone mapping, and the log and SMPTE 428 curves.
//
// Writing (OutputColour):
//  - YUV codecs: BT.709 (HD) or BT.601 (SD, SMPTE 170M tags), limited range.
//  - RGB codecs (FFV1 here): tagged RGB, full range, BT.709 primaries and
//    transfer.
//  - Every output carries tags for matrix, range, primaries and transfer.
//  - When the frames carry an input's pictures unconverted, the input's
//    primaries are kept where they are ones players show unconverted but
//    that differ from BT.709 (the BT.601 family, SMPTE 240M, film), with its
//    curve where that is BT.709's, SMPTE 170M's, SMPTE 240M's or gamma 2.2
//    or 2.8; and a BT.470BG matrix where the output is written with
//    BT.601's (the same coefficients). PAL stays PAL.
#ifndef VORLANT_TOOL_IO_COLOUR_POLICY_H
#define VORLANT_TOOL_IO_COLOUR_POLICY_H

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <optional>
#include <string>

namespace vorlant {

struct ColourTags {
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
};

// What is done with the values of a transfer curve.
enum class CurveRule {
    kBt709,    // read as BT.709's curve: not converted
    kSrgb,     // converted from sRGB
    kLinear,   // converted from linear light, starting from 16 bits
    kHdr,      // refused: cannot be shown right without tone mapping
    kRefused,  // refused: cannot be converted to BT.709
};
CurveRule CurveRuleFor(AVColorTransferCharacteristic transfer);

// What is done with a set of primaries.
enum class PrimariesRule {
    kAsBt709,     // shown as BT.709; an output has its own tags
    kKept,        // shown as BT.709, and kept in an unconverted output's tags
    kFromBt2020,  // converted from BT.2020
    kFromP3,      // converted from Display P3
};
PrimariesRule PrimariesRuleFor(AVColorPrimaries primaries);

// True for a curve an output keeps with kept primaries.
bool KeepsTransfer(AVColorTransferCharacteristic transfer);

// True for the sizes players treat as HD.
bool IsHdSize(int width, int height);

// ---- Reading

// The tags of a decoded picture: its own, where it gives them, else its
// stream's.
ColourTags PictureTags(const ColourTags& stream, const ColourTags& picture);

// The matrix and range a decoded picture of this size and these tags is
// read with (filled in as players do when missing).
ColourTags InputColour(const ColourTags& tags, int width, int height);

// Why pictures with these tags cannot be read ("HDR video (transfer
// smpte2084) ..."), or empty when they can.
std::string ColourProblem(const ColourTags& tags);

// What pictures of these tags go through on their way to the working space.
struct ColourConversion {
    PrimariesRule primaries = PrimariesRule::kAsBt709;
    CurveRule curve = CurveRule::kBt709;
    bool active = false;      // anything is converted (never for refused tags)
    bool wants_deep = false;  // converted from 16 bits, then rounded once
};
ColourConversion ConversionFor(const ColourTags& tags);

// The warning for an input whose colours are converted ("its colours
// (primaries bt2020, transfer bt709) are converted to ...").
std::string ConversionNote(const ColourTags& tags);

// ---- Writing

// The tags an output of this size is written with; rgb for a codec that
// stores RGB. source: the tags of the input whose pictures the frames carry
// unconverted, whose primaries and curve are kept as above.
ColourTags OutputColour(int width, int height, bool rgb,
                        const std::optional<ColourTags>& source = std::nullopt);

}  // namespace vorlant

#endif
