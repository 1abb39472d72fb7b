// Trails in the real hosts as editors and scripts use them: each playlist
// entry's trail starts at the entry's own first frame, unrelated filter
// chains in one ffmpeg process do not mix, and Buffer names keep Copy and
// Paste pairs apart in ffmpeg and melt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/frei0r/HostRuns.h"

namespace {

using namespace frei0rtest;

std::vector<std::uint8_t> FramesOf(const std::vector<std::uint8_t>& frames, int first, int end) {
    return {frames.begin() + static_cast<std::ptrdiff_t>(first * kFrameBytes),
            frames.begin() + static_cast<std::ptrdiff_t>(end * kFrameBytes)};
}

std::string MeltFilter(const Settings& s) {
    return "<filter><property name=\"mlt_service\">frei0r.vorlant</property>"
           "<property name=\"Instance\">" + s.instance + "</property>"
           "<property name=\"Transfer\">" + s.transfer + "</property>"
           "<property name=\"Accumulation\">" + s.accumulation + "</property>"
           "<property name=\"Clear To\">" + s.clear_to + "</property></filter>";
}

// Two entries of one clip, trimmed with in= and out= and each with the
// effect, as editors write a clip cut in two: each entry's frames are the
// tool's render of those frames alone, the first of them rendered once.
TEST(MeltPlaylist, EachTrimmedEntryStartsItsOwnTrail) {
    REQUIRE_PROGRAM("ffmpeg");
    REQUIRE_PROGRAM("melt");
    Inputs in;
    const Settings screen{"paste", "screen", "0.75", "transparent"};
    const struct {
        int in, out;
    } entries[] = {{2, 5}, {1, 6}};
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<mlt>\n"
        "<profile width=\"64\" height=\"48\" frame_rate_num=\"25\" frame_rate_den=\"1\" "
        "sample_aspect_num=\"1\" sample_aspect_den=\"1\" display_aspect_num=\"4\" "
        "display_aspect_den=\"3\" progressive=\"1\"/>\n"
        "<producer id=\"clip\"><property name=\"resource\">" + (in / "in.mov") +
        "</property><property name=\"mlt_service\">avformat</property></producer>\n"
        "<playlist id=\"main\">\n";
    std::vector<std::uint8_t> expected;
    for (const auto& e : entries) {
        xml += "<entry producer=\"clip\" in=\"" + std::to_string(e.in) + "\" out=\"" +
               std::to_string(e.out) + "\">" + MeltFilter(screen) + "</entry>\n";
        const std::vector<std::uint8_t> alone = ToolRenderOfFrames(
            FramesOf(in.frames(), e.in, e.out + 1), in / ("entry" + std::to_string(e.in)), screen);
        expected.insert(expected.end(), alone.begin(), alone.end());
    }
    xml += "</playlist>\n</mlt>\n";
    WriteBytes(in / "cut.mlt", std::vector<std::uint8_t>(xml.begin(), xml.end()));
    const std::string out = in / "cut.rgba";
    const frei0rtest::Run run = RunProgram({"melt", "-quiet", in / "cut.mlt", "-consumer", "avformat:" + out,
                                "f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba", "real_time=-1"},
                               HostEnv(in, PluginFolder()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FirstDifference(ReadBytes(out), expected), "");
}

// Two filter graphs in one ffmpeg process, each a lone Paste instance with
// its own settings: each output is the tool's render with those settings,
// as if the other graph were not there.
TEST(FfmpegGraphs, UnrelatedChainsKeepTheirOwnTrails) {
    REQUIRE_PROGRAM("ffmpeg");
    Inputs in;
    const Settings a{"paste", "screen", "0.75", "transparent"};
    const Settings b{"paste", "blend", "0.5", "current"};
    auto chain = [](const Settings& s) {
        return "frei0r=vorlant:" + s.instance + "|" + s.transfer + "|" + s.accumulation + "|" +
               s.clear_to;
    };
    const frei0rtest::Run run = RunProgram(
        {"ffmpeg", "-nostdin", "-y", "-v", "error", "-framerate", "25", "-i",
         in / "in/frame_%04d.png", "-framerate", "25", "-i", in / "in/frame_%04d.png",
         "-filter_complex", "[0]" + chain(a) + "[a];[1]" + chain(b) + "[b]", "-map", "[a]", "-f",
         "rawvideo", "-pix_fmt", "rgba", in / "a.rgba", "-map", "[b]", "-f", "rawvideo",
         "-pix_fmt", "rgba", in / "b.rgba"},
        HostEnv(in, PluginFolder()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FirstDifference(ReadBytes(in / "a.rgba"), in.ToolRender(a)), "");
    EXPECT_EQ(FirstDifference(ReadBytes(in / "b.rgba"), in.ToolRender(b)), "");
}

// A Copy instance on buffer "left", the colours inverted, a Copy instance
// on buffer "right", then a Paste instance on "left" in Blend at 100 %: it
// shows the frames the left Copy instance stored (after the first frame,
// where the trail starts from transparent black), not the inverted ones
// the right one stored last.
class BufferNames : public ::testing::TestWithParam<Host> {};

TEST_P(BufferNames, KeepCopyAndPastePairsApart) {
    const Host host = GetParam();
    REQUIRE_PROGRAM("ffmpeg");
    REQUIRE_PROGRAM(ProgramOf(host));
    Inputs in;
    const std::string out = in / "out.rgba";
    std::vector<std::string> argv;
    std::string path = PluginFolder();
    if (host == Host::kFfmpeg) {
        argv = {"ffmpeg", "-nostdin", "-y", "-v", "error", "-framerate", "25", "-i",
                in / "in/frame_%04d.png", "-vf",
                "frei0r=vorlant:copy|blend|0.5|current|left,negate,"
                "frei0r=vorlant:copy|blend|0.5|current|right,"
                "frei0r=vorlant:paste|blend|1|transparent|left",
                "-f", "rawvideo", "-pix_fmt", "rgba", out};
    } else {
        const std::string invert0r = "/usr/lib/frei0r-1/invert0r.so";
        if (!std::filesystem::exists(invert0r)) {
            if (std::getenv("CI") != nullptr) FAIL() << invert0r << " is not installed";
            GTEST_SKIP() << invert0r << " (frei0r-plugins) is not installed";
        }
        path += ":/usr/lib/frei0r-1";
        argv = {"melt", "-quiet", "avformat:" + (in / "in.mov"),
                "-filter", "frei0r.vorlant", "Instance=copy", "Buffer=left",
                "-filter", "frei0r.invert0r",
                "-filter", "frei0r.vorlant", "Instance=copy", "Buffer=right",
                "-filter", "frei0r.vorlant", "Accumulation=1", "Clear To=transparent",
                "Buffer=left",
                "-consumer", "avformat:" + out, "f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba",
                "real_time=-1"};
    }
    const frei0rtest::Run run = RunProgram(argv, HostEnv(in, path));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::uint8_t> expected = in.frames();
    std::fill(expected.begin(), expected.begin() + kFrameBytes, 0);
    EXPECT_EQ(FirstDifference(ReadBytes(out), expected), "");
}

INSTANTIATE_TEST_SUITE_P(Frei0r, BufferNames, ::testing::Values(Host::kFfmpeg, Host::kMelt),
                         [](const auto& info) { return HostName(info.param); });

}  // namespace

namespace {

using namespace frei0rtest;

// A Copy track under a Paste track (Blend at 100 %, so the Paste track
// shows the accumulation), in the shape each editor writes: with a
// compositor that renders the lower track (Kdenlive's Transform
// composition, affine) the Paste track shows the Copy track's frames; with
// Shotcut's track blending (frei0r.cairoblend) MLT does not render a track
// under an opaque clip, so no Copy runs and the Paste track keeps its own
// trail: its first frame, held (Clear To Current Frame).
TEST(MeltTracks, CopyUnderPastePairsOnlyWithACompositorThatRendersBoth) {
    REQUIRE_PROGRAM("ffmpeg");
    REQUIRE_PROGRAM("melt");
    Inputs in;
    // Opaque clips (the compositors then show the upper track's frames
    // as they are): the input made opaque for the Copy track, and inverted
    // for the Paste track.
    std::vector<std::uint8_t> lower = in.frames();
    std::vector<std::uint8_t> upper = lower;
    for (std::size_t i = 0; i < upper.size(); ++i) {
        if (i % 4 == 3) {
            lower[i] = upper[i] = 255;
        } else {
            upper[i] = static_cast<std::uint8_t>(255 - upper[i]);
        }
    }
    for (const auto& [name, frames] : {std::pair{"lower", &lower}, std::pair{"upper", &upper}}) {
        WriteBytes(in / (std::string(name) + ".rgba"), *frames);
        ExpectOk(RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt",
                             "rgba", "-s", Inputs::Size(), "-framerate", "25", "-i",
                             in / (std::string(name) + ".rgba"), "-c:v", "png",
                             in / (std::string(name) + ".mov")}),
                 std::string("ffmpeg writing ") + name + ".mov");
    }
    const std::string profile =
        "<profile width=\"64\" height=\"48\" frame_rate_num=\"25\" frame_rate_den=\"1\" "
        "sample_aspect_num=\"1\" sample_aspect_den=\"1\" display_aspect_num=\"4\" "
        "display_aspect_den=\"3\" progressive=\"1\"/>\n";
    auto clip = [&](const std::string& id, const std::string& file, const std::string& extra) {
        return "<producer id=\"" + id + "\"><property name=\"resource\">" + (in / file) +
               "</property><property name=\"mlt_service\">avformat</property>" + extra +
               "</producer>\n";
    };
    auto effect = [](const std::string& settings, const std::string& extra) {
        return "<filter><property name=\"mlt_service\">frei0r.vorlant</property>" + extra +
               settings + "</filter>";
    };
    const std::string copy = "<property name=\"Instance\">copy</property>";
    const std::string paste = "<property name=\"Instance\">paste</property>"
                              "<property name=\"Accumulation\">1</property>"
                              "<property name=\"Clear To\">current</property>";
    const std::string last = std::to_string(kFrames - 1);
    const struct {
        const char* editor;
        std::string xml;
        bool pairs;
    } projects[] = {
        {"Kdenlive, Transform composition",
         "<mlt LC_NUMERIC=\"C\" producer=\"main\">\n" + profile +
             clip("lower", "lower.mov", effect(copy, "<property name=\"kdenlive_id\">frei0r.vorlant</property>")) +
             clip("upper", "upper.mov", effect(paste, "<property name=\"kdenlive_id\">frei0r.vorlant</property>")) +
             "<playlist id=\"v1\"><entry producer=\"lower\" in=\"0\" out=\"" + last + "\"/></playlist>\n"
             "<playlist id=\"v2\"><entry producer=\"upper\" in=\"0\" out=\"" + last + "\"/></playlist>\n"
             "<tractor id=\"main\"><track producer=\"v1\"/><track producer=\"v2\"/>"
             "<transition in=\"0\" out=\"" + last + "\"><property name=\"a_track\">0</property>"
             "<property name=\"b_track\">1</property><property name=\"mlt_service\">affine</property>"
             "<property name=\"kdenlive_id\">affine</property></transition></tractor>\n</mlt>\n",
         true},
        {"Shotcut, track blending",
         "<mlt LC_NUMERIC=\"C\" producer=\"main\">\n" + profile +
             clip("lower", "lower.mov", "") + clip("upper", "upper.mov", "") +
             "<playlist id=\"v1\"><entry producer=\"lower\" in=\"0\" out=\"" + last + "\">" +
             effect(copy, "<property name=\"shotcut:filter\">vorlant</property>") +
             "</entry></playlist>\n"
             "<playlist id=\"v2\"><entry producer=\"upper\" in=\"0\" out=\"" + last + "\">" +
             effect(paste, "<property name=\"shotcut:filter\">vorlant</property>") +
             "</entry></playlist>\n"
             "<tractor id=\"main\"><property name=\"shotcut\">1</property>"
             "<track producer=\"v1\"/><track producer=\"v2\"/>"
             "<transition><property name=\"a_track\">0</property><property name=\"b_track\">1</property>"
             "<property name=\"mlt_service\">frei0r.cairoblend</property>"
             "<property name=\"always_active\">1</property></transition></tractor>\n</mlt>\n",
         false},
    };
    for (const auto& project : projects) {
        const std::string file = in / "tracks.mlt";
        WriteBytes(file, std::vector<std::uint8_t>(project.xml.begin(), project.xml.end()));
        const std::string out = in / "tracks.rgba";
        const frei0rtest::Run run =
            RunProgram({"melt", "-quiet", file, "-consumer", "avformat:" + out, "f=rawvideo",
                        "vcodec=rawvideo", "pix_fmt=rgba", "real_time=-1"},
                       HostEnv(in, PluginFolder()));
        ASSERT_EQ(run.status, 0) << project.editor << ": " << run.err;
        // The first frame starts the trail from the Paste track's own frame.
        std::vector<std::uint8_t> expected = project.pairs ? lower : upper;
        std::copy(upper.begin(), upper.begin() + kFrameBytes, expected.begin());
        if (!project.pairs) {
            for (int k = 1; k < kFrames; ++k) {
                std::copy(upper.begin(), upper.begin() + kFrameBytes,
                          expected.begin() + static_cast<std::ptrdiff_t>(k * kFrameBytes));
            }
        }
        EXPECT_EQ(FirstDifference(ReadBytes(out), expected), "") << project.editor;
    }
}

}  // namespace

namespace {

using namespace frei0rtest;

// The pixel work of a frame is split over the pixel threads (VORLANT_THREADS
// limits them): the bytes are the same for every count, on frames large
// enough to be split.
TEST(PixelThreads, EveryThreadCountGivesTheSameBytes) {
    REQUIRE_PROGRAM("ffmpeg");
    Scratch dir;
    auto render = [&](const std::string& threads, const std::string& transfer) {
        const std::string out = dir / ("threads-" + threads + "-" + transfer + ".rgba");
        std::vector<std::string> env = {"FREI0R_PATH=" + PluginFolder()};
        if (!threads.empty()) env.push_back("VORLANT_THREADS=" + threads);
        const frei0rtest::Run run = RunProgram(
            {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
             "testsrc2=size=1280x720:rate=25", "-frames:v", "4", "-vf",
             "format=rgba,frei0r=vorlant:paste|" + transfer + "|0.75|transparent", "-f", "rawvideo",
             "-pix_fmt", "rgba", out},
            env);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("vorlant:"), std::string::npos) << run.err;
        return ReadBytes(out);
    };
    for (const char* transfer : {"screen", "blend-classic"}) {
        const std::vector<std::uint8_t> one = render("1", transfer);
        ASSERT_EQ(one.size(), 1280u * 720u * 4u * 4u);
        for (const char* threads : {"2", "3", "8", ""}) {
            EXPECT_TRUE(render(threads, transfer) == one) << transfer << " with " << threads;
        }
    }
    // A count that is not one is named, and the render goes on.
    const frei0rtest::Run bad = RunProgram(
        {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
         "testsrc2=size=64x48:rate=25", "-frames:v", "1", "-vf", "format=rgba,frei0r=vorlant",
         "-f", "null", "-"},
        {"FREI0R_PATH=" + PluginFolder(), "VORLANT_THREADS=many"});
    EXPECT_EQ(bad.status, 0) << bad.err;
    EXPECT_NE(bad.err.find("VORLANT_THREADS: 'many'"), std::string::npos) << bad.err;
}

}  // namespace

namespace {

using namespace frei0rtest;

// ffmpeg's -ss after -i drops the frames before the time after the filter
// graph: the frames kept are the tool's render of the whole sequence from
// there on. Before -i it seeks the input: the trail starts cold at the
// first frame decoded, as the tool's render of the frames from there.
TEST(FfmpegSeek, AfterTheInputKeepsTheTrailBeforeItStartsCold) {
    REQUIRE_PROGRAM("ffmpeg");
    Inputs in;
    const Settings screen{"paste", "screen", "0.75", "transparent"};
    const std::vector<std::uint8_t> whole = in.ToolRender(screen);
    const std::vector<std::uint8_t> later = ToolRenderOfFrames(
        std::vector<std::uint8_t>(in.frames().begin() + 3 * kFrameBytes, in.frames().end()),
        in / "later", screen);
    for (const bool before : {false, true}) {
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-v", "error"};
        const std::vector<std::string> input = {"-i", in / "in.mov"};
        const std::vector<std::string> seek = {"-ss", "0.12"};
        for (const auto* part : before ? std::vector{&seek, &input} : std::vector{&input, &seek}) {
            argv.insert(argv.end(), part->begin(), part->end());
        }
        argv.insert(argv.end(), {"-vf", "frei0r=vorlant:paste|screen|0.75|transparent", "-f",
                                 "rawvideo", "-pix_fmt", "rgba", in / "seek.rgba"});
        const frei0rtest::Run run = RunProgram(argv, HostEnv(in, PluginFolder()));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::uint8_t> expected =
            before ? later
                   : std::vector<std::uint8_t>(whole.begin() + 3 * kFrameBytes, whole.end());
        EXPECT_EQ(FirstDifference(ReadBytes(in / "seek.rgba"), expected), "")
            << (before ? "-ss before -i" : "-ss after -i");
    }
}

}  // namespace

namespace {

using namespace frei0rtest;

// Every frame twice at the same time (ffmpeg doubles the frames and gives
// each pair one timestamp): both of a pair are the tool's render of that
// frame, and the trail goes on as if each frame had come once.
TEST(FfmpegRepeats, AFrameAtTheSameTimeAgainIsTheSameFrame) {
    REQUIRE_PROGRAM("ffmpeg");
    Inputs in;
    const Settings screen{"paste", "screen", "0.75", "transparent"};
    const std::vector<std::uint8_t> once = in.ToolRender(screen);
    const frei0rtest::Run run = RunProgram(
        {"ffmpeg", "-nostdin", "-y", "-v", "error", "-framerate", "25", "-i",
         in / "in/frame_%04d.png", "-vf",
         "fps=50,setpts=floor(N/2)/(25*TB),frei0r=vorlant:paste|screen|0.75|transparent",
         "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgba", in / "twice.rgba"},
        HostEnv(in, PluginFolder()));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::uint8_t> expected;
    for (int k = 0; k < kFrames; ++k) {
        for (int copy = 0; copy < 2; ++copy) {
            expected.insert(expected.end(), once.begin() + static_cast<std::ptrdiff_t>(k * kFrameBytes),
                            once.begin() + static_cast<std::ptrdiff_t>((k + 1) * kFrameBytes));
        }
    }
    EXPECT_EQ(FirstDifference(ReadBytes(in / "twice.rgba"), expected), "");
}

}  // namespace
