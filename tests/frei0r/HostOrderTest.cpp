// The order the hosts define: two instances in one host process share the
// accumulation frame, a Copy instance's frame being what a later Paste
// instance sees; and MLT starts each clip's trail at the clip's time 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/frei0r/HostRuns.h"

namespace {

using namespace frei0rtest;

// A copy instance, a filter that inverts the colours, then a paste instance
// in Blend at 100 %: a paste instance in Blend at 100 % shows the
// accumulation frame, so frames after the first are the copy instance's
// input, not the inverted frames the paste instance got; the first is
// transparent black, the trail starting over at time 0. In all three hosts
// a linear chain takes each frame through every filter in order before the
// next frame (ffmpeg's command line pushes one frame at a time through the
// graph; MLT renders a frame's filters in order on its render thread;
// GStreamer pushes each buffer through the elements of one streaming
// thread), so the order is defined.
class SharedFrame : public ::testing::TestWithParam<Host> {};

TEST_P(SharedFrame, APasteInstanceSeesTheFrameACopyInstanceStored) {
    const Host host = GetParam();
    REQUIRE_PROGRAM("ffmpeg");
    REQUIRE_PROGRAM(ProgramOf(host));
    const std::string invert0r = "/usr/lib/frei0r-1/invert0r.so";
    std::string between = "negate";
    std::string path = PluginFolder();
    if (host != Host::kFfmpeg) {
        if (!std::filesystem::exists(invert0r)) {
            if (std::getenv("CI") != nullptr) FAIL() << invert0r << " is not installed";
            GTEST_SKIP() << invert0r << " (frei0r-plugins) is not installed";
        }
        between = host == Host::kMelt ? "frei0r.invert0r" : "frei0r-filter-invert0r";
        path += ":/usr/lib/frei0r-1";
    }
    Inputs in;
    const Settings copy{"copy", "blend", "0.75", "transparent"};
    const Settings paste{"paste", "blend", "1", "transparent"};
    const std::vector<std::uint8_t> got = HostRender(host, in, {copy, paste}, between, path);
    std::vector<std::uint8_t> expected = in.frames();
    std::fill(expected.begin(), expected.begin() + kFrameBytes, 0);
    EXPECT_EQ(FirstDifference(got, expected), "");
    // Without the paste instance the chain inverts: the frames differ.
    const std::vector<std::uint8_t> inverted = HostRender(host, in, {copy, copy}, between, path);
    EXPECT_NE(FirstDifference(inverted, in.frames()), "");
}

INSTANTIATE_TEST_SUITE_P(Frei0r, SharedFrame,
                         ::testing::Values(Host::kFfmpeg, Host::kMelt, Host::kGstreamer),
                         [](const auto& info) { return HostName(info.param); });

// MLT passes each filter its time from the start of the clip it is attached
// to: two clips in a row, each with the effect, start their trails afresh,
// the second one at its own time 0 although the accumulation frame is shared
// and was just written by the first clip's instance.
TEST(MeltClips, EachClipsTrailStartsOverAtItsTimeZero) {
    REQUIRE_PROGRAM("ffmpeg");
    REQUIRE_PROGRAM("melt");
    Inputs in;
    const Settings screen{"paste", "screen", "0.75", "transparent"};
    std::vector<std::uint8_t> expected = in.ToolRender(screen);
    expected.insert(expected.end(), expected.begin(), expected.end());
    const std::string out = in / "clips.rgba";
    std::vector<std::string> argv = {"melt", "-quiet"};
    for (int clip = 0; clip < 2; ++clip) {
        argv.insert(argv.end(), {"avformat:" + (in / "in.mov"), "-attach-clip", "frei0r.vorlant",
                                 "Transfer=screen", "Accumulation=0.75", "Clear To=transparent"});
    }
    argv.insert(argv.end(), {"-consumer", "avformat:" + out, "f=rawvideo", "vcodec=rawvideo",
                             "pix_fmt=rgba", "real_time=-1"});
    const frei0rtest::Run run = RunProgram(argv, HostEnv(in, PluginFolder()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FirstDifference(ReadBytes(out), expected), "");
}

}  // namespace
