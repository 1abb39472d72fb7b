// The colour rules for video, as decisions: which matrix and range a picture
// is read with, which tags are converted or refused, and which tags an
// output is written with. Each row is a case players and the rules agree on.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vorlant/io/ColourPolicy.h"

namespace {

using vorlant::ColourTags;

// Gives the tags as their enum numbers for failure messages, to be looked up in FFmpeg's headers.
std::string Describe(const ColourTags& t) {
    return "matrix " + std::to_string(t.matrix) + ", range " + std::to_string(t.range) +
           ", primaries " + std::to_string(t.primaries) + ", transfer " + std::to_string(t.transfer);
}

bool Same(const ColourTags& a, const ColourTags& b) {
    return a.matrix == b.matrix && a.range == b.range && a.primaries == b.primaries &&
           a.transfer == b.transfer;
}

// One picture and what three separate decisions must say about it: InputColour gives matrix and
// range from tags and size, while ConversionFor gives converted and from_16_bits, and
// ColourProblem the refusal, from the tags alone.
struct ReadCase {
    const char* name;
    ColourTags tags;
    int width, height;
    AVColorSpace matrix;  // read with
    AVColorRange range;
    bool converted;
    bool from_16_bits;
    const char* problem;  // the start of the refusal, or empty
};

// Takes the tags in the order matrix, range, primaries, transfer, which must stay the member order
// of ColourTags because the initializer is positional.
constexpr ColourTags Tags(AVColorSpace m, AVColorRange r, AVColorPrimaries p,
                          AVColorTransferCharacteristic t) {
    return ColourTags{m, r, p, t};
}
// Relies on the default member values of ColourTags standing for a picture without tags.
constexpr ColourTags kUntagged{};

// The size decides the matrix just where the tags give none: 1024x576 is still read as SMPTE 170M,
// 1025x100 already as BT.709, and a reserved matrix counts as none. A picture tagged BT.709 keeps
// that matrix at 640x480. The refused rows at the end expect converted to be false, yet still name
// a matrix and range, since InputColour answers for them too. The linear curve is the one row that
// asks for 16 bits.
const ReadCase kReads[] = {
    {"untagged HD", kUntagged, 1920, 1080, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false, false, ""},
    {"untagged SD at the HD edge", kUntagged, 1024, 576, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, false, false, ""},
    {"untagged wider than SD", kUntagged, 1025, 100, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false, false, ""},
    {"reserved matrix, full range",
     Tags(AVCOL_SPC_RESERVED, AVCOL_RANGE_JPEG, AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED), 640, 480,
     AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, false, false, ""},
    {"tagged BT.709 on SD", Tags(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709),
     640, 480, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false, false, ""},
    {"PAL", Tags(AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, AVCOL_PRI_BT470BG, AVCOL_TRC_GAMMA28), 720, 576,
     AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, false, false, ""},
    {"DCI-P3 of its own white",
     Tags(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE431, AVCOL_TRC_BT709), 1920, 1080,
     AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false, false, ""},
    {"BT.2020 SDR",
     Tags(AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_PRI_BT2020, AVCOL_TRC_BT2020_10), 3840, 2160,
     AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, true, false, ""},
    {"Display P3", Tags(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE432, AVCOL_TRC_BT709), 1920,
     1080, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, true, false, ""},
    {"sRGB curve", Tags(AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_TRC_IEC61966_2_1), 64,
     64, AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, true, false, ""},
    {"linear curve", Tags(AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_TRC_LINEAR), 64, 64,
     AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, true, true, ""},
    {"PQ", Tags(AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_PRI_BT2020, AVCOL_TRC_SMPTE2084), 3840,
     2160, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, false, false, "HDR video (transfer smpte2084)"},
    {"HLG", Tags(AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67), 3840,
     2160, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, false, false, "HDR video (transfer arib-std-b67)"},
    {"log curve", Tags(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709, AVCOL_TRC_LOG), 1920, 1080,
     AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false, false, "its colours (transfer log100) cannot be converted"},
    {"SMPTE 428", Tags(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE428, AVCOL_TRC_SMPTE428), 1920,
     1080, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, false, false, "its colours (transfer smpte428)"},
};

// Checks the three decisions on each row by themselves, so a row can fail in one and still report
// the others. SCOPED_TRACE adds the row's name to the message.
TEST(VideoColourPolicy, PicturesAreReadConvertedOrRefusedAsTheirTagsSay) {
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.name);
        const ColourTags read = vorlant::InputColour(c.tags, c.width, c.height);
        EXPECT_EQ(read.matrix, c.matrix);
        EXPECT_EQ(read.range, c.range);
        const vorlant::ColourConversion conversion = vorlant::ConversionFor(c.tags);
        EXPECT_EQ(conversion.active, c.converted);
        EXPECT_EQ(conversion.wants_deep, c.from_16_bits);
        const std::string problem = vorlant::ColourProblem(c.tags);
        // rfind from position 0 gives 0 exactly when the message starts with the expected text, so
        // rows can leave out its end. An empty expected text matches any message, which is why the
        // next check also compares emptiness; without it an accepted picture could be refused
        // unnoticed.
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
        EXPECT_EQ(problem.empty(), std::string(c.problem).empty()) << problem;
    }
}

// The merge goes tag by tag, not as a whole set. Here the picture names a range and a curve, so
// full range and linear replace the stream's values, while the unspecified matrix and primaries
// fall back to the stream's BT.709.
TEST(VideoColourPolicy, APicturesOwnTagsWinOverItsStreamsWhereItGivesThem) {
    const ColourTags stream = Tags(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709);
    const ColourTags picture =
        Tags(AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_JPEG, AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_LINEAR);
    const ColourTags tags = vorlant::PictureTags(stream, picture);
    EXPECT_TRUE(Same(tags, Tags(AVCOL_SPC_BT709, AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_TRC_LINEAR)))
        << Describe(tags);
}

// One output and the tags it must carry. An empty source means that no input colours are given,
// which is a different call from a source that is present but untagged; the table has both, and
// for HD YUV they lead to the same tags.
struct WriteCase {
    const char* name;
    int width, height;
    bool rgb;
    std::optional<ColourTags> source;
    ColourTags written;
};

// In these rows RGB output gets the RGB matrix and full range whatever the source, and HD YUV gets
// the BT.709 matrix. Primaries and curve can come from the source: PAL at 1920x1080 keeps both
// under a BT.709 matrix, and at 720x576 it keeps its matrix as well. The two are judged apart,
// since the film row keeps its primaries but has its BT.2020 curve written as BT.709. BT.709 tags
// are not carried to SD, where the output is tagged SMPTE 170M throughout.
const WriteCase kWrites[] = {
    {"HD YUV", 1920, 1080, false, std::nullopt,
     Tags(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709)},
    {"SD YUV", 720, 480, false, std::nullopt,
     Tags(AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M)},
    {"RGB", 720, 480, true, std::nullopt,
     Tags(AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709)},
    {"SD from PAL stays PAL", 720, 576, false,
     Tags(AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, AVCOL_PRI_BT470BG, AVCOL_TRC_GAMMA28),
     Tags(AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, AVCOL_PRI_BT470BG, AVCOL_TRC_GAMMA28)},
    {"HD from PAL keeps its primaries and curve, not its matrix", 1920, 1080, false,
     Tags(AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, AVCOL_PRI_BT470BG, AVCOL_TRC_GAMMA28),
     Tags(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT470BG, AVCOL_TRC_GAMMA28)},
    {"RGB from film keeps the primaries, not an unkept curve", 64, 64, true,
     Tags(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_FILM, AVCOL_TRC_BT2020_10),
     Tags(AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, AVCOL_PRI_FILM, AVCOL_TRC_BT709)},
    {"SD from BT.709 primaries keeps its own tags", 720, 480, false,
     Tags(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709),
     Tags(AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE170M, AVCOL_TRC_SMPTE170M)},
    {"HD from SMPTE 240M", 1920, 1080, false,
     Tags(AVCOL_SPC_SMPTE240M, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE240M, AVCOL_TRC_SMPTE240M),
     Tags(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_SMPTE240M, AVCOL_TRC_SMPTE240M)},
    {"untagged source", 1920, 1080, false, kUntagged,
     Tags(AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709)},
};

// Compares the full set of four tags, so a change that mends one tag and disturbs another still
// fails. The message prints both sets because Same does not tell which tag differs.
TEST(VideoColourPolicy, OutputsCarryTheTagsOfTheirSizeAndCodecAndKeepAnUnconvertedInputs) {
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(c.name);
        const ColourTags written = vorlant::OutputColour(c.width, c.height, c.rgb, c.source);
        EXPECT_TRUE(Same(written, c.written)) << Describe(written) << ", wanted " << Describe(c.written);
    }
}

}  // namespace
