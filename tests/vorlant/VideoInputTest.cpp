// Video inputs are as long as the frames that decode from them, not as their
// packets: a clip cut by stream copy keeps packets that only build later
// frames (an MP4 edit list marks them, a Matroska file does not). The default
// range renders every decodable frame, each the right one; a range past the
// end is an error that keeps the complete frames before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tests/support/Requires.h"
#include "tests/support/Worlds.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "tests/vorlant/VideoClips.h"

namespace {

using tooltest::FramePath;
using tooltest::RunTool;

struct CutCase {
    const char* name;
    const char* ext;
    bool open_gop;
    // The packets' count without decoding is exact (an edit list marks the
    // hidden packets), so a range past the end is refused before rendering.
    bool count_exact;
};

const CutCase kCuts[] = {
    {"MP4 with an edit list", "mp4", false, true},
    {"Matroska cut inside an open GOP", "mkv", true, false},
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class VideoCut : public ::testing::TestWithParam<CutCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, VideoCut, ::testing::ValuesIn(kCuts), [](const auto& info) {
    return std::string(info.param.ext);
});

TEST_P(VideoCut, RendersEveryDecodableFrameAndNoMore) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    const CutCase& c = GetParam();
    tooltest::ScratchDir dir;
    const std::string src = dir / (std::string("src.") + c.ext);
    const std::string cut = dir / (std::string("cut.") + c.ext);
    tooltest::MakeH264Clip(src, 60, c.open_gop);
    // 0.8 s is frame 19.2, after the keyframe at frame 12.
    tooltest::CutByStreamCopy(src, cut, 0.8);
    const std::int64_t packets = tooltest::CountPackets(cut);
    const std::int64_t frames = tooltest::CountDecodedFrames(cut);
    ASSERT_GT(packets, frames) << "the cut must hold packets that show no frame";
    ASSERT_GT(frames, 0);

    // The default range: every frame that decodes, each the frame ffmpeg
    // itself decodes at that place, converted with the same exact rounding
    // (Copy passes its input through).
    auto r = RunTool({"render", cut, "-o", dir / "all/frame_%04d.png", "--instance", "copy"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote frames 0-" + std::to_string(frames - 1) + " "), std::string::npos)
        << r.out;
    ASSERT_EQ(tooltest::FilesIn(dir / "all").size(), static_cast<std::size_t>(frames));
    tooltest::RunFfmpegProgram("ffmpeg", {"-nostdin", "-v", "error", "-i", "file:" + cut,
                                          "-fps_mode", "passthrough", "-sws_flags",
                                          "bicubic+accurate_rnd+full_chroma_int", "-pix_fmt", "rgba",
                                          "-start_number", "0", "file:" + dir / "frame_%04d.png"});
    for (std::int64_t k = 0; k < frames; ++k) {
        const auto want = tooltest::ReadWorld(FramePath(dir.path(), k), false);
        const auto got = tooltest::ReadWorld(FramePath(dir / "all", k), false);
        EXPECT_TRUE(testhost::SamePixels(*want, *got))
            << "frame " << k << ": " << testhost::FirstDifference(*want, *got);
    }

    // Into a video: it holds exactly those frames.
    r = RunTool({"render", cut, "-o", dir / "all.mkv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::CountDecodedFrames(dir / "all.mkv"), frames);

    // A range up to the packets' count is past the end: exit 2 naming the
    // frame. Frames before the end that were rendered stay complete.
    for (const char* out : {"part/frame_%04d.png", "part.mkv"}) {
        SCOPED_TRACE(out);
        r = RunTool({"render", cut, "-o", dir / out, "--frames",
                     "0-" + std::to_string(packets - 1)});
        EXPECT_EQ(r.status, 2);
        ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
        const std::string line = r.ErrLines()[0];
        EXPECT_NE(line.find("cut." + std::string(c.ext) + ": frame " +
                            std::to_string(packets - 1) + " is beyond the end"),
                  std::string::npos)
            << line;
        const bool video = std::string(out).ends_with(".mkv");
        const std::int64_t kept = c.count_exact ? 0 : frames;
        if (kept > 0) {
            EXPECT_NE(line.find("frames 0-" + std::to_string(frames - 1) + " are written"),
                      std::string::npos)
                << line;
        }
        if (video) {
            if (kept > 0) {
                EXPECT_EQ(tooltest::CountDecodedFrames(dir / out), kept);
            } else {
                const auto files = tooltest::FilesIn(dir.path());
                EXPECT_EQ(std::find(files.begin(), files.end(), "part.mkv"), files.end());
            }
        } else {
            EXPECT_EQ(tooltest::FilesIn(dir / "part").size(), static_cast<std::size_t>(kept));
        }
    }
}

}  // namespace

namespace {

// A Matroska file's Duration element (ID 0x4489, an 8-byte float) set to
// `milliseconds`; the file's bytes are otherwise the same.
void SetMatroskaDuration(const std::string& path, double milliseconds) {
    std::string bytes = tooltest::ReadFile(path);
    const std::size_t at = bytes.find("\x44\x89\x88");
    ASSERT_NE(at, std::string::npos) << "no 8-byte Duration in " << path;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &milliseconds, sizeof(bits));
    for (int i = 0; i < 8; ++i) {
        bytes[at + 3 + static_cast<std::size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
    }
    tooltest::WriteFile(path, bytes);
}

TEST(VideoInput, AMatroskaFileCutShortIsRefusedAndALengthItCannotHoldIsNotBelieved) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    tooltest::ScratchDir dir;
    // Written to a file (the Segment's size in its header) and through a
    // pipe (no size: only the demuxer finds the cut).
    const std::string whole = dir / "whole.mkv";
    const std::string piped = dir / "piped.mkv";
    for (const std::string& target : {"file:" + whole, std::string("pipe:1")}) {
        const std::string bytes = tooltest::RunFfmpegProgram(
            "ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=24",
                       "-frames:v", "48", "-c:v", "ffv1", "-f", "matroska", target});
        if (target == "pipe:1") tooltest::WriteFile(piped, bytes);
    }
    for (const std::string& source : {whole, piped}) {
        SCOPED_TRACE(source);
        const std::string bytes = tooltest::ReadFile(source);
        const std::string cut = source + ".cut.mkv";
        tooltest::WriteFile(cut, bytes.substr(0, bytes.size() * 7 / 10));
        for (const char* out : {"cut.mkv", "frames/f_%04d.png"}) {
            SCOPED_TRACE(out);
            const auto r = RunTool({"render", cut, "-o", dir / out, "--quiet"});
            EXPECT_EQ(r.status, 2);
            ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
            EXPECT_NE(r.ErrLines()[0].find(cut + ": the file is cut short"), std::string::npos)
                << r.err;
        }
        // Refused before any frame is written: from the Segment's size, or
        // from the demuxer's end while the packets are counted.
        const auto files = tooltest::FilesIn(dir.path());
        EXPECT_EQ(std::find(files.begin(), files.end(), "cut.mkv"), files.end());
        EXPECT_TRUE(tooltest::FilesIn(dir / "frames").empty());
    }

    // A header that claims 1e12 seconds for 48 frames: every frame is
    // rendered, as the file holds them.
    SetMatroskaDuration(whole, 1e15);
    const auto r = RunTool({"render", whole, "-o", dir / "long/f_%04d.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote frames 0-47 "), std::string::npos) << r.out;
    EXPECT_EQ(tooltest::FilesIn(dir / "long").size(), 48u);
}

}  // namespace
