// Converting decoded pictures from the primaries and transfer their tags
// name to the tool's working space, BT.709 primaries with the BT.709 curve.
// Which tags are converted, and which are refused, is ColourPolicy.h's
// decision (ConversionFor); this is the arithmetic: each colour linearised
// with the file's curve, through the 3x3 matrix between the primaries (both
// white points D65), clipped to the BT.709 gamut and encoded with the BT.709
// curve. Alpha is never touched, so zero and full scale stay exact; black and
// full-scale white stay black and white. 8-bit pictures are converted in
// place, except from the linear curve, whose darks need a 16-bit start.
#ifndef VORLANT_TOOL_IO_VIDEO_GAMUT_H
#define VORLANT_TOOL_IO_VIDEO_GAMUT_H

#include <string>
#include <vector>

#include "host/PF_World.h"
#include "vorlant/io/ColourPolicy.h"

namespace vorlant {

// The conversion for pictures of one set of tags. Any thread, once made.
class GamutConversion {
public:
    // The conversion for these tags; inactive when none is needed (or the
    // tags are refused: ColourProblem says so), as ConversionFor decides.
    explicit GamutConversion(const ColourTags& tags = {});

    bool active() const { return active_; }

    // True when 8-bit values are too coarse to start from: a linear
    // curve's darks. Then convert a 16-bit world and round it once.
    bool WantsDeep() const { return wants_deep_; }

    // True when made for tags of the same primaries and transfer.
    bool Serves(const ColourTags& tags) const;

    // Converts the colours of every pixel of world (either depth) in place.
    void Apply(PF_EffectWorld& world) const;

private:
    AVColorPrimaries primaries_;
    AVColorTransferCharacteristic transfer_;
    bool active_ = false;
    bool wants_deep_ = false;
    float matrix_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<float> linear8_;   // 8-bit channel -> linear light
    std::vector<float> linear16_;  // 16-bit world channel (0..32768) -> linear light
    std::vector<float> encode_;    // linear light at kEncodeSteps + 1 points -> BT.709 value
};

}  // namespace vorlant

#endif
