// The plugin's pixels inside the real hosts: on an 8-bit RGBA sequence with
// alpha, kept RGBA end to end, each host's output equals `vorlant render`
// of the same frames and settings byte for byte; from a YUV video, it
// differs only by the host's own conversion to RGBA.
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

// Every Transfer value at the defaults, and other settings of the other
// controls.
std::vector<Settings> SettingsTable() {
    std::vector<Settings> table;
    for (const char* transfer :
         {"blend", "composite-over", "composite-under", "screen", "add", "soft-light",
          "hard-light", "lighten", "darken", "multiply", "difference", "color", "overlay",
          "luminosity", "blend-classic", "composite-over-classic", "composite-under-classic"}) {
        Settings s;
        s.transfer = transfer;
        table.push_back(s);
    }
    table.push_back({"paste", "screen", "0.4", "current"});
    table.push_back({"paste", "16", "0.3", "current"});
    table.push_back({"paste", "difference", "1", "transparent"});
    table.push_back({"copy", "add", "0.5", "transparent"});
    return table;
}

class HostMatchesTool : public ::testing::TestWithParam<std::tuple<Host, Settings>> {};

TEST_P(HostMatchesTool, ByteForByte) {
    const auto& [host, settings] = GetParam();
    REQUIRE_PROGRAM("ffmpeg");
    REQUIRE_PROGRAM(ProgramOf(host));
    Inputs in;
    const std::vector<std::uint8_t> expected = in.ToolRender(settings);
    ASSERT_EQ(expected.size(), kFrameBytes * kFrames);
    if (settings.instance == "paste") {
        ASSERT_NE(expected, in.frames());  // the settings do change the frames
    }
    const std::vector<std::uint8_t> got = HostRender(host, in, {settings});
    EXPECT_EQ(FirstDifference(got, expected), "");
}

INSTANTIATE_TEST_SUITE_P(
    Frei0r, HostMatchesTool,
    ::testing::Combine(::testing::Values(Host::kFfmpeg, Host::kMelt, Host::kGstreamer),
                       ::testing::ValuesIn(SettingsTable())),
    [](const auto& info) {
        return HostName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).Name();
    });

// A video without alpha (YUV): each host converts it to RGBA for the plugin
// itself. The host's output is then `vorlant render` of the host's own RGBA
// frames of that video, byte for byte: the only difference from rendering
// ffmpeg's RGBA frames of the same video is the host's colour conversion,
// whose size against ffmpeg's is printed.
class YuvSource : public ::testing::TestWithParam<Host> {};

TEST_P(YuvSource, DiffersFromTheToolOnlyByTheHostsOwnConversion) {
    const Host host = GetParam();
    REQUIRE_PROGRAM("ffmpeg");
    REQUIRE_PROGRAM(ProgramOf(host));
    Inputs in;  // the scratch folder, for the registry and the tool's frames
    // GStreamer here decodes VP8 (gstreamer1.0-plugins-good), not H.264.
    const bool webm = host == Host::kGstreamer;
    const std::string video = in / (webm ? "yuv.webm" : "yuv.mp4");
    std::vector<std::string> make = {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                     "testsrc2=size=" + Inputs::Size() + ":rate=25:duration=0.32",
                                     "-pix_fmt", "yuv420p"};
    if (webm) make.insert(make.end(), {"-c:v", "libvpx", "-b:v", "2M"});
    make.push_back(video);
    ExpectOk(RunProgram(make), "ffmpeg making the video");

    // The host's RGBA frames of the video, then with the effect.
    auto host_run = [&](bool effect, const std::string& out) {
        std::vector<std::string> argv;
        switch (host) {
            case Host::kFfmpeg:
                argv = {"ffmpeg", "-nostdin", "-y", "-v", "error", "-i", video};
                if (effect) {
                    argv.insert(argv.end(),
                                {"-vf", "frei0r=vorlant:paste|screen"});
                }
                argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", out});
                break;
            case Host::kMelt:
                argv = {"melt", "-quiet", video};
                if (effect) argv.insert(argv.end(), {"-filter", "frei0r.vorlant", "Transfer=screen"});
                argv.insert(argv.end(), {"-consumer", "avformat:" + out, "f=rawvideo",
                                         "vcodec=rawvideo", "pix_fmt=rgba", "real_time=-1"});
                break;
            case Host::kGstreamer:
                argv = {"gst-launch-1.0", "-q", "filesrc", "location=" + video, "!", "decodebin",
                        "!", "videoconvert", "!", "video/x-raw,format=RGBA"};
                if (effect) argv.insert(argv.end(), {"!", "frei0r-filter-vorlant", "transfer=screen"});
                argv.insert(argv.end(), {"!", "filesink", "location=" + out});
                break;
        }
        const frei0rtest::Run run = RunProgram(argv, HostEnv(in, PluginFolder()));
        EXPECT_EQ(run.status, 0) << run.err;
        return ReadBytes(out);
    };
    const std::vector<std::uint8_t> decoded = host_run(false, in / "decoded.rgba");
    const std::vector<std::uint8_t> rendered = host_run(true, in / "rendered.rgba");
    ASSERT_EQ(decoded.size(), kFrameBytes * kFrames);

    // The tool on the host's decoded frames, at its defaults, which are the
    // plugin's.
    std::filesystem::create_directory(in / "decoded");
    ExpectOk(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba",
                         "-s", Inputs::Size(), "-framerate", "25", "-i", in / "decoded.rgba",
                         "-start_number", "0", in / "decoded/frame_%04d.png"}),
             "ffmpeg writing the decoded frames");
    std::filesystem::create_directory(in / "tool");
    ExpectOk(RunProgram({VORLANT_PROGRAM, "render", in / "decoded/frame_%04d.png", "-o",
                         in / "tool/frame_%04d.png", "--transfer", "screen", "--fps", "25",
                         "--quiet"},
                        {"VORLANT_MODULE=" VORLANT_MODULE_FILE}),
             "vorlant render");
    ExpectOk(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-framerate", "25", "-i",
                         in / "tool/frame_%04d.png", "-f", "rawvideo", "-pix_fmt", "rgba",
                         in / "tool.rgba"}),
             "ffmpeg reading the tool's frames");
    EXPECT_EQ(FirstDifference(rendered, ReadBytes(in / "tool.rgba")), "");

    // How far the host's conversion is from ffmpeg's, for the record.
    ExpectOk(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", video, "-f", "rawvideo",
                         "-pix_fmt", "rgba", in / "ffmpeg.rgba"}),
             "ffmpeg decoding");
    const std::vector<std::uint8_t> reference = ReadBytes(in / "ffmpeg.rgba");
    ASSERT_EQ(reference.size(), decoded.size());
    int largest = 0;
    double total = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        const int d = std::abs(int{decoded[i]} - int{reference[i]});
        largest = std::max(largest, d);
        total += d;
    }
    std::printf("%s's RGBA of the video against ffmpeg's: largest difference %d, mean %.3f\n",
                ProgramOf(host), largest, total / static_cast<double>(decoded.size()));
}

INSTANTIATE_TEST_SUITE_P(Frei0r, YuvSource,
                         ::testing::Values(Host::kFfmpeg, Host::kMelt, Host::kGstreamer),
                         [](const auto& info) { return HostName(info.param); });

}  // namespace
