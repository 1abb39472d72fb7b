// The progress line: the pre-roll counted on its own, then the range from
// its first frame.
#include <gtest/gtest.h>

#include "vorlant/run/Progress.h"

namespace {

struct LineCase {
    std::int64_t preroll, frames, done;
    double seconds;
    const char* expected;
};

TEST(Progress, CountsThePrerollApartFromTheRange) {
    const LineCase cases[] = {
        {10, 20, 0, 0.0, "pre-roll 0/10 (not written), 0.0 fps, 0:00 left"},
        {10, 20, 5, 1.0, "pre-roll 5/10 (not written), 5.0 fps, 0:05 left"},
        {10, 20, 10, 2.0, "pre-roll 10/10 (not written), 5.0 fps, 0:04 left"},
        {10, 20, 11, 2.0, "frame 1/20, 5.5 fps, 0:03 left"},
        {10, 20, 30, 3.0, "frame 20/20, 10.0 fps, 0:00 left"},
        // No pre-roll: the range from the start.
        {0, 600, 0, 0.0, "frame 0/600, 0.0 fps, 0:00 left"},
        {0, 600, 60, 10.0, "frame 60/600, 6.0 fps, 1:30 left"},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(vorlant::Progress::Line(c.preroll, c.frames, c.done, c.seconds), c.expected)
            << c.preroll << " + " << c.frames << " after " << c.done;
    }
}

}  // namespace
