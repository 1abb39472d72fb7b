// The README's command lines for each host, run as written.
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

// The README's command lines, on a video without alpha: each host converts
// the video to RGBA for the plugin and back for the encoder itself.
class ReadmeCommand : public ::testing::TestWithParam<Host> {};

// Takes a generated clip through one host's command line and judges it in three steps: the exit
// status, the text on stderr, then the number of frames in the output file.
TEST_P(ReadmeCommand, RunsAsWritten) {
    const Host host = GetParam();
    REQUIRE_PROGRAM("ffmpeg");
    REQUIRE_PROGRAM("ffprobe");
    REQUIRE_PROGRAM(ProgramOf(host));
    Scratch dir;
    // ffmpeg picks the container and codec from the extension, so the GStreamer run gets a WebM
    // input to match the WebM it writes.
    const std::string input = dir / (host == Host::kGstreamer ? "in.webm" : "in.mp4");
    // 25 frames a second for one second gives the 25 frames counted at the end; change either
    // number and that count changes too.
    ExpectOk(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                         "testsrc2=size=128x72:rate=25:duration=1", "-pix_fmt", "yuv420p", input}),
             "ffmpeg making the input");
    std::string output;
    std::vector<std::string> argv;
    switch (host) {
        case Host::kFfmpeg:
            output = dir / "out.mp4";
            // The bars separate the plugin's parameters, which ffmpeg assigns by position, so
            // their order matters.
            argv = {"ffmpeg", "-nostdin", "-v", "error", "-i", input, "-vf",
                    "frei0r=vorlant:paste|screen|0.75|transparent", output};
            break;
        case Host::kMelt:
            output = dir / "out.mp4";
            // A negative real_time stops melt from dropping frames to keep pace, which would make
            // the count depend on the machine's speed.
            argv = {"melt", "-quiet", input, "-filter", "frei0r.vorlant", "Transfer=screen",
                    "-consumer", "avformat:" + output, "real_time=-1"};
            break;
        case Host::kGstreamer:
            output = dir / "out.webm";
            argv = {"gst-launch-1.0", "-q", "filesrc", "location=" + input, "!", "decodebin", "!",
                    "videoconvert", "!", "frei0r-filter-vorlant", "transfer=screen", "!",
                    "videoconvert", "!", "vp8enc", "!", "webmmux", "!", "filesink",
                    "location=" + output};
            break;
    }
    // GST_REGISTRY puts GStreamer's plugin cache in the scratch folder, so the run neither relies
    // on the user's cache nor changes it.
    const frei0rtest::Run run =
        RunProgram(argv, {"FREI0R_PATH=" + PluginFolder(), "GST_REGISTRY=" + (dir / "reg.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    // A zero exit status is not enough: a "vorlant:" message on stderr fails the test too.
    EXPECT_EQ(run.err.find("vorlant:"), std::string::npos) << run.err;
    // All 25 frames were written.
    const std::string count = dir / "count.txt";
    // The shell is there for the redirection; the paths arrive as $0 and $1, so spaces in them do
    // no harm. With -count_frames ffprobe decodes the stream and counts what it gets instead of
    // relying on the container's figure.
    const frei0rtest::Run probe =
        RunProgram({"sh", "-c",
                    "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                    "stream=nb_read_frames -of csv=p=0 \"$0\" > \"$1\"",
                    output, count});
    ASSERT_EQ(probe.status, 0) << probe.err;
    const std::vector<std::uint8_t> text = ReadBytes(count);
    EXPECT_EQ(std::string(text.begin(), text.end()), "25\n");
}

INSTANTIATE_TEST_SUITE_P(Frei0r, ReadmeCommand,
                         ::testing::Values(Host::kFfmpeg, Host::kMelt, Host::kGstreamer),
                         [](const auto& info) { return HostName(info.param); });

}  // namespace
