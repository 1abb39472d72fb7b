#include "obs/TrailClock.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace vorlant_obs {
namespace {

// A script of events: 't' a tick of 1/30 s, 'j' a tick of 2 s, 'd' a draw,
// 's' shown again; the draws' results as "frame" for a fresh draw and
// "=frame" for a repeated one, joined by spaces.
std::string Replay(const std::string& script) {
    TrailClock clock;
    std::string out;
    for (char event : script) {
        if (event == 't') clock.Tick(1.0 / 30.0);
        if (event == 'j') clock.Tick(2.0);
        if (event == 's') clock.Restart();
        if (event == 'd') {
            const TrailClock::Draw draw = clock.BeginDraw();
            if (!out.empty()) out += ' ';
            out += (draw.fresh ? "" : "=") + std::to_string(draw.frame);
        }
    }
    return out;
}

TEST(TrailClock, AdvancesOncePerTickAndRestartsAfterGapsAndJumps) {
    struct Case {
        const char* script;
        const char* draws;
    };
    const std::vector<Case> cases = {
        {"tdtdtdtd", "0 1 2 3"},
        {"tddtdddtd", "0 =0 1 =1 =1 2"},   // several draws in one tick
        {"tdtdttdtd", "0 1 0 1"},          // a tick without a draw
        {"tdtdstdtd", "0 1 0 1"},          // shown again
        {"tdtdjdtd", "0 1 0 1"},           // a jump in time
        {"dtd", "0 1"},                    // a draw before the first tick
    };
    for (const Case& c : cases) EXPECT_EQ(Replay(c.script), c.draws) << c.script;
}

TEST(TrailClock, TreatsNegativeAndNotANumberTicksAsJumps) {
    for (double seconds : {-0.01, std::nan(""), 1.5}) {
        TrailClock clock;
        clock.Tick(0.02);
        ASSERT_TRUE(clock.BeginDraw().fresh);
        clock.Tick(0.02);
        ASSERT_EQ(clock.BeginDraw().frame, 1);
        clock.Tick(seconds);
        EXPECT_EQ(clock.BeginDraw().frame, 0) << seconds;
    }
}

}  // namespace
}  // namespace vorlant_obs
