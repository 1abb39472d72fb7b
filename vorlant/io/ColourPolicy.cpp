/*
 * Two small tables class the transfer curves and the primaries, and the other decisions are drawn
 * from them, so a new rule for a tag belongs in a table. For reading, PictureTags merges the tags,
 * InputColour fills in matrix and range, ColourProblem tells refused curves and ConversionFor says
 * what is converted. For writing, OutputColour picks tags by codec kind and size, then carries
 * over some of the source's. The functions keep no state and depend only on their arguments.
 */
#include "vorlant/io/ColourPolicy.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace vorlant {
namespace {

// The curves that are not read as BT.709's, and those an output keeps.
struct CurveEntry {
    AVColorTransferCharacteristic transfer;
    CurveRule rule;
    bool kept;
};

// A curve missing here, such as BT.2020's or an unspecified one, is read as BT.709's but not kept
// in an output, which is why the BT.709-like curves that are kept need rows of their own.
constexpr CurveEntry kCurves[] = {
    {AVCOL_TRC_BT709, CurveRule::kBt709, true},
    {AVCOL_TRC_SMPTE170M, CurveRule::kBt709, true},
    {AVCOL_TRC_GAMMA22, CurveRule::kBt709, true},
    {AVCOL_TRC_GAMMA28, CurveRule::kBt709, true},
    {AVCOL_TRC_SMPTE240M, CurveRule::kBt709, true},
    {AVCOL_TRC_IEC61966_2_1, CurveRule::kSrgb, false},
    {AVCOL_TRC_LINEAR, CurveRule::kLinear, false},
    {AVCOL_TRC_SMPTE2084, CurveRule::kHdr, false},
    {AVCOL_TRC_ARIB_STD_B67, CurveRule::kHdr, false},
    {AVCOL_TRC_LOG, CurveRule::kRefused, false},
    {AVCOL_TRC_LOG_SQRT, CurveRule::kRefused, false},
    {AVCOL_TRC_SMPTE428, CurveRule::kRefused, false},
};

// The primaries that are not shown as BT.709 with the output's own tags.
struct PrimariesEntry {
    AVColorPrimaries primaries;
    PrimariesRule rule;
};

// Primaries missing here, BT.709 itself and unspecified ones among them, come out as kAsBt709.
constexpr PrimariesEntry kPrimaries[] = {
    {AVCOL_PRI_SMPTE170M, PrimariesRule::kKept}, {AVCOL_PRI_BT470BG, PrimariesRule::kKept},
    {AVCOL_PRI_BT470M, PrimariesRule::kKept},    {AVCOL_PRI_SMPTE240M, PrimariesRule::kKept},
    {AVCOL_PRI_FILM, PrimariesRule::kKept},      {AVCOL_PRI_BT2020, PrimariesRule::kFromBt2020},
    {AVCOL_PRI_SMPTE432, PrimariesRule::kFromP3},
};

const CurveEntry* FindCurve(AVColorTransferCharacteristic transfer) {
    for (const CurveEntry& e : kCurves) {
        if (e.transfer == transfer) return &e;
    }
    return nullptr;
}

// FFmpeg's name functions return null for values they do not know, and a std::string must not be
// built from null.
std::string Name(const char* name, const char* missing) {
    return name != nullptr ? name : missing;
}

}  // namespace

CurveRule CurveRuleFor(AVColorTransferCharacteristic transfer) {
    const CurveEntry* e = FindCurve(transfer);
    return e != nullptr ? e->rule : CurveRule::kBt709;  // treated as BT.709's, or untagged
}

bool KeepsTransfer(AVColorTransferCharacteristic transfer) {
    const CurveEntry* e = FindCurve(transfer);
    return e != nullptr && e->kept;
}

PrimariesRule PrimariesRuleFor(AVColorPrimaries primaries) {
    for (const PrimariesEntry& e : kPrimaries) {
        if (e.primaries == primaries) return e.rule;
    }
    return PrimariesRule::kAsBt709;
}

// One side over its limit is enough: 1024x576 is SD, while 1280x536 and 608x1080 are HD.
bool IsHdSize(int width, int height) { return width > 1024 || height > 576; }

ColourTags PictureTags(const ColourTags& stream, const ColourTags& picture) {
    ColourTags tags = stream;
    if (picture.matrix != AVCOL_SPC_UNSPECIFIED) tags.matrix = picture.matrix;
    if (picture.range != AVCOL_RANGE_UNSPECIFIED) tags.range = picture.range;
    if (picture.primaries != AVCOL_PRI_UNSPECIFIED) tags.primaries = picture.primaries;
    if (picture.transfer != AVCOL_TRC_UNSPECIFIED) tags.transfer = picture.transfer;
    return tags;
}

ColourTags InputColour(const ColourTags& tags, int width, int height) {
    ColourTags c = tags;
    // A reserved matrix counts as missing. Untagged 1920x1080 gets BT.709 and untagged 720x576
    // gets SMPTE 170M; primaries and transfer pass through unchanged.
    if (c.matrix == AVCOL_SPC_UNSPECIFIED || c.matrix == AVCOL_SPC_RESERVED) {
        c.matrix = IsHdSize(width, height) ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    }
    // Anything not explicitly full range, unspecified included, becomes limited.
    if (c.range != AVCOL_RANGE_JPEG) c.range = AVCOL_RANGE_MPEG;
    return c;
}

std::string ColourProblem(const ColourTags& tags) {
    const CurveRule rule = CurveRuleFor(tags.transfer);
    if (rule != CurveRule::kHdr && rule != CurveRule::kRefused) return {};
    const std::string transfer = "transfer " + Name(av_color_transfer_name(tags.transfer), "unknown");
    if (rule == CurveRule::kHdr) {
        return "HDR video (" + transfer +
               ") cannot be shown right without tone mapping; convert it to SDR BT.709 first";
    }
    return "its colours (" + transfer + ") cannot be converted to BT.709";
}

ColourConversion ConversionFor(const ColourTags& tags) {
    ColourConversion c;
    c.primaries = PrimariesRuleFor(tags.primaries);
    c.curve = CurveRuleFor(tags.transfer);
    const bool refused = c.curve == CurveRule::kHdr || c.curve == CurveRule::kRefused;
    const bool converted_primaries =
        c.primaries == PrimariesRule::kFromBt2020 || c.primaries == PrimariesRule::kFromP3;
    // Either a converted set of primaries or a converted curve is enough. BT.2020 primaries with a
    // BT.709-like curve are active but not deep; BT.709 primaries with a linear curve are both.
    // With PQ, active stays false even for BT.2020 primaries, so callers must ask ColourProblem to
    // tell refused tags from ones needing no work.
    c.active = !refused && (converted_primaries || c.curve != CurveRule::kBt709);
    c.wants_deep = c.active && c.curve == CurveRule::kLinear;
    return c;
}

std::string ConversionNote(const ColourTags& tags) {
    return "its colours (primaries " + Name(av_color_primaries_name(tags.primaries), "?") +
           ", transfer " + Name(av_color_transfer_name(tags.transfer), "?") +
           ") are converted to BT.709 primaries and curve, the tool's working space; colours "
           "outside it are clipped";
}

ColourTags OutputColour(int width, int height, bool rgb, const std::optional<ColourTags>& source) {
    ColourTags c;
    // RGB is decided before size, so small and large RGB outputs start from the same tags.
    if (rgb) {
        c = {AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709};
    } else if (IsHdSize(width, height)) {
        c = {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709};
    } else {
        c = {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M};
    }
    if (!source) return c;
    // The source's curve is considered only along with kept primaries: BT.709 primaries with gamma
    // 2.8 leave both output tags as chosen above.
    if (PrimariesRuleFor(source->primaries) == PrimariesRule::kKept) {
        c.primaries = source->primaries;
        if (KeepsTransfer(source->transfer)) c.transfer = source->transfer;
    }
    // Tested apart from the primaries, and only for SD YUV output. A 720x576 source tagged
    // BT.470BG in matrix and primaries with gamma 2.8 keeps all three, in limited range.
    if (c.matrix == AVCOL_SPC_SMPTE170M && source->matrix == AVCOL_SPC_BT470BG) {
        c.matrix = AVCOL_SPC_BT470BG;
    }
    return c;
}

}  // namespace vorlant
