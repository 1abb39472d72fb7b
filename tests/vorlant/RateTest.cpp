// Frame rates from frame delays: an animated GIF's rate is its frames'
// delay, the most common one when they differ (and a note says which).
#include <gtest/gtest.h>

#include <vector>

#include "vorlant/io/RateOfFrames.h"

namespace {

TEST(RateOfDelays, IsTheMostCommonDelaysRateAndSaysWhenDelaysDiffer) {
    const struct {
        std::vector<int> delays;  // hundredths of a second
        std::int64_t num, den;
        const char* note;  // part of the note, or empty for none
    } cases[] = {
        {{10, 10, 10}, 10, 1, ""},
        {{4, 4}, 25, 1, ""},
        {{3, 3, 3}, 100, 3, ""},
        {{0, 1, 10}, 10, 1, ""},  // 0 and 1 are shown as 10, as browsers do
        {{5, 5, 20, 5}, 20, 1, "uneven (5 to 20 hundredths of a second)"},
        {{5, 5, 20, 5}, 20, 1, "the most common, 5 (3 of 4 frames): 20 fps"},
        {{5, 20}, 5, 1, "the most common, 20 (1 of 2 frames)"},  // a tie: the longer
    };
    for (const auto& c : cases) {
        const auto rate = vorlant::RateOfDelays(c.delays);
        ASSERT_TRUE(rate);
        EXPECT_EQ(rate->rate.num, c.num) << c.delays.size();
        EXPECT_EQ(rate->rate.den, c.den) << c.delays.size();
        if (*c.note == '\0') {
            EXPECT_TRUE(rate->note.empty()) << rate->note;
        } else {
            EXPECT_NE(rate->note.find(c.note), std::string::npos) << rate->note;
        }
    }
    EXPECT_FALSE(vorlant::RateOfDelays({}));
}

}  // namespace
