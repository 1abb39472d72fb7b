// The line an error message quotes from ffmpeg's stderr is the one that
// says what went wrong, not a repetition count or a generic summary.
#include <gtest/gtest.h>

#include "vorlant/io/FfmpegMessages.h"

namespace {

// One row of the table: a stderr text and the exact line expected from it. The name is printed
// when a row fails, since one test runs them all.
struct ReasonCase {
    const char* name;
    const char* stderr_text;
    const char* reason;
};

// Where a component is named, the expected text drops the address and the carriage return: "[h264
// @ 0x3] Reference 6 >= 4\r\n" gives "h264: Reference 6 >= 4". In that row a plain line follows
// and still loses.
const ReasonCase kReasons[] = {
    {"decoder message before a summary and a repetition count",
     "[h264 @ 0x55e6ae3e6000] error while decoding MB 1 2, bytestream 33\n"
     "Error while decoding stream #0:0: Invalid data found when processing input\n"
     "    Last message repeated 11 times\n",
     "h264: error while decoding MB 1 2, bytestream 33"},
    {"the last named component wins",
     "[h264 @ 0x1] top block unavailable for requested intra mode -1\n"
     "[NULL @ 0x2] chroma_log2_weight_denom 32 is out of range\n"
     "[h264 @ 0x3] Reference 6 >= 4\r\n"
     "file:clip.mp4: corrupt decoded frame in stream 0\n",
     "h264: Reference 6 >= 4"},
    {"a parser without a name, when nothing else is named",
     "[NULL @ 0x2] Invalid NAL unit size (1515870350 > 724).\n", "Invalid NAL unit size (1515870350 > 724)."},
    {"plain lines: the last that says something",
     "file:/x/clip.mp4: Invalid data found when processing input\n\n   \n",
     "file:/x/clip.mp4: Invalid data found when processing input"},
    {"nothing but repetition counts", "    Last message repeated 3 times\n", ""},
    {"empty", "", ""},
    {"a bracket that is no log prefix", "[tag] value\n", "[tag] value"},
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch. A text with nothing to
// quote must give an empty string.
TEST(FfmpegReason, PicksTheMostTellingLine) {
    for (const ReasonCase& c : kReasons) {
        EXPECT_EQ(vorlant::FfmpegReason(c.stderr_text), c.reason) << c.name;
    }
}

}  // namespace
