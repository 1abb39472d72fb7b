// The plugin inside the real frei0r hosts: ffmpeg's frei0r filter, melt
// (MLT) and gst-launch-1.0 (GStreamer's frei0r bridge). On an 8-bit RGBA
// sequence with alpha, kept RGBA end to end, each host's output must equal
// `vorlant render` of the same frames and settings byte for byte; two
// instances in one host process, in an order the host defines, must share
// the accumulation frame; and the README's command lines must run.
//
// A host program that is not installed skips its tests, except under CI
// (CI set in the environment), where it fails them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/frei0r/HostPrograms.h"
#include "tests/frei0r/PluginLibrary.h"

namespace {

using frei0rtest::ReadBytes;
using frei0rtest::RunProgram;
using frei0rtest::Scratch;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 8;
constexpr std::size_t kFrameBytes = kWidth * kHeight * 4;

enum class Host { kFfmpeg, kMelt, kGstreamer };

const char* ProgramOf(Host host) {
    switch (host) {
        case Host::kFfmpeg: return "ffmpeg";
        case Host::kMelt: return "melt";
        case Host::kGstreamer: return "gst-launch-1.0";
    }
    return "";
}

std::string HostName(Host host) {
    switch (host) {
        case Host::kFfmpeg: return "Ffmpeg";
        case Host::kMelt: return "Melt";
        case Host::kGstreamer: return "Gstreamer";
    }
    return "";
}

std::string PluginFolder() {
    return std::filesystem::path(frei0rtest::PluginPath()).parent_path().string();
}

// Skips (or, under CI, fails) a test whose program is missing.
#define REQUIRE_PROGRAM(name)                                                       \
    do {                                                                            \
        if (frei0rtest::FindProgram(name).empty()) {                                \
            if (std::getenv("CI") != nullptr) FAIL() << name << " is not installed"; \
            GTEST_SKIP() << name << " is not installed";                            \
        }                                                                           \
    } while (false)

// The effect's settings, as each front end spells them.
struct Settings {
    std::string instance = "paste";
    std::string transfer = "blend";
    std::string accumulation = "0.75";  // frei0r: 0 to 1
    std::string clear_to = "transparent";

    std::string Percent() const {
        std::ostringstream out;
        out << std::stod(accumulation) * 100.0;
        return out.str();
    }
    std::string Name() const {
        std::string name = instance + "_" + transfer + "_" + Percent() + "_" + clear_to;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    }
};

// Readable test parameters in gtest's messages.
void PrintTo(Host host, std::ostream* out) { *out << HostName(host); }
void PrintTo(const Settings& s, std::ostream* out) {
    *out << s.instance << "|" << s.transfer << "|" << s.accumulation << "|" << s.clear_to;
}

void ExpectOk(const frei0rtest::Run& run, const std::string& what) {
    EXPECT_EQ(run.status, 0) << what << " failed:\n" << run.err;
}

// The first difference between two runs of frames, or empty.
std::string FirstDifference(const std::vector<std::uint8_t>& got,
                            const std::vector<std::uint8_t>& expected) {
    if (got.size() != expected.size()) {
        return std::to_string(got.size() / kFrameBytes) + " frames (" +
               std::to_string(got.size()) + " bytes) instead of " +
               std::to_string(expected.size() / kFrameBytes);
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != expected[i]) {
            const std::size_t frame = i / kFrameBytes;
            const std::size_t pixel = (i % kFrameBytes) / 4;
            return "frame " + std::to_string(frame) + ", pixel (" +
                   std::to_string(pixel % kWidth) + ", " + std::to_string(pixel / kWidth) +
                   "), channel " + "RGBA"[i % 4] + ": " + std::to_string(got[i]) +
                   " instead of " + std::to_string(expected[i]);
        }
    }
    return {};
}

// A scratch folder with the input frames as raw RGBA (in.rgba), as a PNG
// sequence (in/frame_%04d.png) and as a PNG-coded QuickTime file (in.mov),
// all the same straight-alpha pixels.
class Inputs {
public:
    Inputs() {
        frames_ = frei0rtest::RandomFrames(kWidth, kHeight, kFrames, 77);
        frei0rtest::WriteBytes(dir_ / "in.rgba", frames_);
        std::filesystem::create_directory(dir_ / "in");
        ExpectOk(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt",
                             "rgba", "-s", Size(), "-framerate", "25", "-i", dir_ / "in.rgba",
                             "-start_number", "0", dir_ / "in/frame_%04d.png"}),
                 "ffmpeg writing the PNG sequence");
        ExpectOk(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt",
                             "rgba", "-s", Size(), "-framerate", "25", "-i", dir_ / "in.rgba",
                             "-c:v", "png", dir_ / "in.mov"}),
                 "ffmpeg writing in.mov");
    }
    static std::string Size() { return std::to_string(kWidth) + "x" + std::to_string(kHeight); }
    std::string operator/(const std::string& name) const { return dir_ / name; }
    const std::vector<std::uint8_t>& frames() const { return frames_; }

    // `vorlant render` of the PNG sequence, as raw RGBA.
    std::vector<std::uint8_t> ToolRender(const Settings& s) const {
        const std::string out = dir_ / ("ref-" + s.Name());
        std::filesystem::create_directory(out);
        ExpectOk(RunProgram({VORLANT_PROGRAM, "render", dir_ / "in/frame_%04d.png", "-o",
                             out + "/frame_%04d.png", "--instance", s.instance, "--transfer",
                             s.transfer, "--accumulation", s.Percent(), "--clear-to", s.clear_to,
                             "--fps", "25", "--quiet"},
                            {"VORLANT_MODULE=" VORLANT_MODULE_FILE}),
                 "vorlant render");
        ExpectOk(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-framerate", "25", "-i",
                             out + "/frame_%04d.png", "-f", "rawvideo", "-pix_fmt", "rgba",
                             out + ".rgba"}),
                 "ffmpeg reading the tool's frames");
        return ReadBytes(out + ".rgba");
    }

private:
    Scratch dir_;
    std::vector<std::uint8_t> frames_;
};

std::vector<std::string> HostEnv(const Inputs& in, const std::string& frei0r_path) {
    // GStreamer keeps its plugin registry in a file of its own per test, so
    // that tests running at once never share one.
    return {"FREI0R_PATH=" + frei0r_path, "GST_REGISTRY=" + (in / "gst-registry.bin")};
}

// Runs the host on the input with filters, writing raw RGBA; returns the
// frames. Each host gets the frames as RGBA and writes them as RGBA.
std::vector<std::uint8_t> HostRender(Host host, const Inputs& in,
                                     const std::vector<Settings>& chain,
                                     const std::string& between = "",
                                     const std::string& frei0r_path = PluginFolder()) {
    const std::string out = in / "host-out.rgba";
    std::vector<std::string> argv;
    switch (host) {
        case Host::kFfmpeg: {
            std::string graph;
            for (std::size_t i = 0; i < chain.size(); ++i) {
                const Settings& s = chain[i];
                if (i > 0) graph += "," + (between.empty() ? "" : between + ",");
                graph += "frei0r=vorlant:" + s.instance + "|" + s.transfer + "|" + s.accumulation +
                         "|" + s.clear_to;
            }
            argv = {"ffmpeg", "-nostdin", "-y", "-v", "error", "-framerate", "25", "-i",
                    in / "in/frame_%04d.png", "-vf", graph, "-f", "rawvideo", "-pix_fmt", "rgba",
                    out};
            break;
        }
        case Host::kMelt: {
            argv = {"melt", "-quiet", "avformat:" + (in / "in.mov")};
            for (std::size_t i = 0; i < chain.size(); ++i) {
                const Settings& s = chain[i];
                if (i > 0 && !between.empty()) argv.insert(argv.end(), {"-filter", between});
                argv.insert(argv.end(),
                            {"-filter", "frei0r.vorlant", "Instance=" + s.instance,
                             "Transfer=" + s.transfer, "Accumulation=" + s.accumulation,
                             "Clear To=" + s.clear_to});
            }
            // One render thread, no frames dropped.
            argv.insert(argv.end(), {"-consumer", "avformat:" + out, "f=rawvideo",
                                     "vcodec=rawvideo", "pix_fmt=rgba", "real_time=-1"});
            break;
        }
        case Host::kGstreamer: {
            argv = {"gst-launch-1.0", "-q", "filesrc", "location=" + (in / "in.rgba"), "!",
                    "rawvideoparse", "format=rgba", "width=" + std::to_string(kWidth),
                    "height=" + std::to_string(kHeight), "framerate=25/1"};
            for (std::size_t i = 0; i < chain.size(); ++i) {
                const Settings& s = chain[i];
                if (i > 0 && !between.empty()) argv.insert(argv.end(), {"!", between});
                argv.insert(argv.end(),
                            {"!", "frei0r-filter-vorlant", "instance=" + s.instance,
                             "transfer=" + s.transfer, "accumulation=" + s.accumulation,
                             "clear-to=" + s.clear_to});
            }
            argv.insert(argv.end(), {"!", "filesink", "location=" + out});
            break;
        }
    }
    const frei0rtest::Run run = RunProgram(argv, HostEnv(in, frei0r_path));
    EXPECT_EQ(run.status, 0) << ProgramOf(host) << " failed:\n" << run.err;
    // The plugin had nothing to complain about.
    EXPECT_EQ(run.err.find("vorlant:"), std::string::npos) << run.err;
    return ReadBytes(out);
}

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
                                 "Transfer=screen"});
    }
    argv.insert(argv.end(), {"-consumer", "avformat:" + out, "f=rawvideo", "vcodec=rawvideo",
                             "pix_fmt=rgba", "real_time=-1"});
    const frei0rtest::Run run = RunProgram(argv, HostEnv(in, PluginFolder()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FirstDifference(ReadBytes(out), expected), "");
}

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
                                {"-vf", "frei0r=vorlant:paste|screen|0.75|transparent"});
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

    // The tool on the host's decoded frames.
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

// The README's command lines, on a video without alpha: each host converts
// the video to RGBA for the plugin and back for the encoder itself.
class ReadmeCommand : public ::testing::TestWithParam<Host> {};

TEST_P(ReadmeCommand, RunsAsWritten) {
    const Host host = GetParam();
    REQUIRE_PROGRAM("ffmpeg");
    REQUIRE_PROGRAM("ffprobe");
    REQUIRE_PROGRAM(ProgramOf(host));
    Scratch dir;
    const std::string input = dir / (host == Host::kGstreamer ? "in.webm" : "in.mp4");
    ExpectOk(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                         "testsrc2=size=128x72:rate=25:duration=1", "-pix_fmt", "yuv420p", input}),
             "ffmpeg making the input");
    std::string output;
    std::vector<std::string> argv;
    switch (host) {
        case Host::kFfmpeg:
            output = dir / "out.mp4";
            argv = {"ffmpeg", "-nostdin", "-v", "error", "-i", input, "-vf",
                    "frei0r=vorlant:paste|screen|0.75|transparent", output};
            break;
        case Host::kMelt:
            output = dir / "out.mp4";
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
    const frei0rtest::Run run =
        RunProgram(argv, {"FREI0R_PATH=" + PluginFolder(), "GST_REGISTRY=" + (dir / "reg.bin")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("vorlant:"), std::string::npos) << run.err;
    // All 25 frames were written.
    const std::string count = dir / "count.txt";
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
