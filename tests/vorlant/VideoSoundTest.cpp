// The sound of video outputs: an input's audio streams are kept, copied
// where the container takes their codec and encoded again otherwise, in step
// with the frames and cut to the frames written; every case where sound is
// not written says so in one line, except --no-audio; a comp file picks the
// layer whose audio is kept.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Requires.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "tests/vorlant/VideoClips.h"

namespace {

using tooltest::RunTool;
using tooltest::ScratchDir;

// Within a third of a frame at 24 fps: a beep this close is in step.
constexpr double kInStep = 0.012;

// The lines of a run's stderr that contain text.
std::vector<std::string> LinesWith(const tooltest::RunResult& r, const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : r.ErrLines()) {
        if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

struct SoundCase {
    const char* name;
    bool mkv_input;      // FFV1 in .mkv; else H.264 in .mp4
    const char* input;   // the input's audio encoder
    const char* output;  // the output's extension
    int first, last;     // --frames; -1: all 48
    const char* codec;   // the output's audio codec
    const char* note;    // the one warning expected, or empty
};

const SoundCase kSoundCases[] = {
    {"aac_copied_into_mp4", false, "aac", "mp4", -1, -1, "aac", ""},
    {"pcm_encoded_as_aac_in_mp4", true, "pcm_s16le", "mp4", -1, -1, "aac",
     "audio stream 1 (pcm_s16le) is encoded as AAC"},
    {"pcm_cut_and_encoded_in_mp4", true, "pcm_s16le", "mp4", 12, 35, "aac",
     "audio stream 1 (pcm_s16le) is encoded as AAC: a .mp4 file cannot hold pcm_s16le"},
    {"aac_cut_and_encoded_as_opus_in_webm", false, "aac", "webm", 12, 35, "opus",
     "audio stream 1 (aac) is encoded as Opus"},
    {"pcm_cut_and_copied_into_mkv", true, "pcm_s16le", "mkv", 12, 35, "pcm_s16le", ""},
    {"aac_cut_and_copied_into_mov", false, "aac", "mov", 12, 35, "aac", ""},
    {"pcm_copied_into_mov_from_frame_30", true, "pcm_s16le", "mov", 30, 47, "pcm_s16le", ""},
    // Codecs the MP4 and QuickTime muxers list as theirs but refuse to
    // write: FLAC only as experimental in .mp4, FLAC and Opus not in .mov.
    {"flac_encoded_as_aac_in_mp4", true, "flac", "mp4", -1, -1, "aac",
     "audio stream 1 (flac) is encoded as AAC: a .mp4 file cannot hold flac"},
    {"flac_cut_and_encoded_as_aac_in_mov", true, "flac", "mov", 12, 35, "aac",
     "audio stream 1 (flac) is encoded as AAC: a .mov file cannot hold flac"},
    {"opus_cut_and_encoded_as_aac_in_mov", true, "libopus", "mov", 12, 35, "aac",
     "audio stream 1 (opus) is encoded as AAC: a .mov file cannot hold opus"},
    {"opus_cut_and_copied_into_mp4", true, "libopus", "mp4", 12, 35, "opus", ""},
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

class VideoSound : public ::testing::TestWithParam<SoundCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, VideoSound, ::testing::ValuesIn(kSoundCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(VideoSound, IsKeptInStepAndCutToTheFramesWritten) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    const SoundCase& c = GetParam();
    ScratchDir dir;
    const std::string in = dir / (c.mkv_input ? "in.mkv" : "in.mp4");
    // Two seconds (48 frames); a beep at 1.0 s (frame 24), and in the
    // case from frame 30 on one at 1.5 s (frame 36).
    const double beep_at = c.first == 30 ? 1.5 : 1.0;
    tooltest::MakeClipWithSound(in, c.mkv_input ? "ffv1" : "libx264", {c.input}, {beep_at}, 2.0);
    const std::string out = dir / (std::string("out.") + c.output);
    std::vector<std::string> args = {"render", in, "-o", out, "--quiet"};
    if (c.first >= 0) {
        args.insert(args.end(),
                    {"--frames", std::to_string(c.first) + "-" + std::to_string(c.last)});
    }
    const auto r = RunTool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (*c.note != '\0') {
        ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
        EXPECT_NE(r.ErrLines()[0].find(std::string("vorlant: warning: ") + out + ": " + c.note),
                  std::string::npos)
            << r.err;
    } else {
        EXPECT_TRUE(r.ErrLines().empty()) << "nothing is lost, nothing to say: " << r.err;
    }
    EXPECT_EQ(tooltest::AudioCodecs(out), std::vector<std::string>{c.codec});

    // The beep sits where its frame is written, and the sound is as long
    // as the frames (a copy is cut at its packets, up to a few hundredths
    // beyond).
    const int first = c.first >= 0 ? c.first : 0;
    const int frames = c.first >= 0 ? c.last - c.first + 1 : 48;
    const tooltest::Sound sound = tooltest::DecodeSound(out, 0);
    EXPECT_NEAR(sound.beep, beep_at - first / 24.0, kInStep);
    EXPECT_GE(sound.seconds, frames / 24.0 - 0.002);
    EXPECT_LE(sound.seconds, frames / 24.0 + 0.03);
}

// Audio that starts long after the first frame (here 352 s: more samples
// of silence before it than one write of the encoder's buffer took) keeps
// its place when it is encoded again.
TEST(VideoSound, AudioThatStartsMinutesLateIsEncodedAtItsPlace) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    ScratchDir dir;
    const std::string in = dir / "late.mkv";
    tooltest::RunFfmpegProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                   "testsrc=size=64x48:rate=2", "-itsoffset", "352", "-f", "lavfi", "-i",
                   "aevalsrc='if(between(t,0.5,0.6),0.8*sin(2*PI*1000*t),0)':s=48000:d=2",
                   "-map", "0:v", "-map", "1:a", "-t", "356", "-c:v", "ffv1", "-threads", "1",
                   "-c:a", "pcm_s16le", "file:" + in});
    const std::string out = dir / "out.mp4";
    const auto r = RunTool({"render", in, "-o", out, "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::AudioCodecs(out), std::vector<std::string>{"aac"});
    const tooltest::Sound sound = tooltest::DecodeSound(out, 0);
    EXPECT_NEAR(sound.beep, 352.5, kInStep);
    EXPECT_NEAR(sound.seconds, 354.0, 0.03);
}

TEST(VideoSound, EveryStreamIsKeptAndEverySoundNotWrittenIsSaid) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    ScratchDir dir;
    const std::string in = dir / "two.mkv";
    tooltest::MakeClipWithSound(in, "ffv1", {"pcm_s16le", "aac"}, {0.5, 1.25}, 2.0);

    // Both streams, each in step.
    auto r = RunTool({"render", in, "-o", dir / "both.mkv", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.ErrLines().empty()) << r.err;
    EXPECT_EQ(tooltest::AudioCodecs(dir / "both.mkv"),
              (std::vector<std::string>{"pcm_s16le", "aac"}));
    EXPECT_NEAR(tooltest::DecodeSound(dir / "both.mkv", 0).beep, 0.5, kInStep);
    EXPECT_NEAR(tooltest::DecodeSound(dir / "both.mkv", 1).beep, 1.25, kInStep);

    // --no-audio: a silent video, and nothing said.
    r = RunTool({"render", in, "-o", dir / "silent.mp4", "--no-audio", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.ErrLines().empty()) << r.err;
    EXPECT_TRUE(tooltest::AudioCodecs(dir / "silent.mp4").empty());

    // An image output holds no sound: one line says so.
    r = RunTool({"render", in, "-o", dir / "seq/f_%04d.png", "--frames", "0-1", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_NE(r.ErrLines()[0].find("two.mkv: its audio is not written (" + dir / "seq/f_%04d.png" +
                                   " is an image output"),
              std::string::npos)
        << r.err;

    // Frames shown at another rate than their own: the sound would drift,
    // so it is left out, and said.
    r = RunTool({"render", in, "-o", dir / "fast.mkv", "--fps", "30", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LinesWith(r, "its audio is not written: its frames are shown one for one at 30 fps, "
                           "not its own 24").size(),
              1u)
        << r.err;
    EXPECT_TRUE(tooltest::AudioCodecs(dir / "fast.mkv").empty());
}

TEST(VideoSound, ACompFileKeepsTheFirstVideoLayersSoundOrTheOneItMarks) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    ScratchDir dir;
    tooltest::MakeClipWithSound(dir / "a.mkv", "ffv1", {"pcm_s16le"}, {0.5}, 2.0);
    tooltest::MakeClipWithSound(dir / "b.mkv", "ffv1", {"pcm_s16le"}, {1.5}, 2.0);
    const struct {
        const char* name;
        const char* a_key;  // the layers' "audio" members, or empty
        const char* b_key;
        double beep;            // whose beep the output holds
        const char* unwritten;  // the layer said to be left out, or empty
    } cases[] = {
        {"default: the first video layer's", "", "", 0.5, "layer 'b': "},
        {"the layer marked true", "", R"(, "audio": true)", 1.5, "layer 'a': "},
        {"the first not marked false", R"(, "audio": false)", "", 1.5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string comp = dir / "c.json";
        tooltest::WriteFile(comp, std::string(R"({"width": 64, "height": 48, "layers": [)") +
                                      R"({"name": "a", "source": "a.mkv")" + c.a_key + "}, " +
                                      R"({"name": "b", "source": "b.mkv")" + c.b_key + "}]}");
        const std::string out = dir / "out.mkv";
        const auto r = RunTool({"render", "--comp", comp, "-o", out, "--overwrite", "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NEAR(tooltest::DecodeSound(out, 0).beep, c.beep, kInStep);
        if (*c.unwritten != '\0') {
            const auto lines = LinesWith(r, "its audio is not written");
            ASSERT_EQ(lines.size(), 1u) << r.err;
            EXPECT_NE(lines[0].find(c.unwritten), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(r.ErrLines().empty()) << r.err;
        }
    }
}

}  // namespace

namespace {

TEST(VideoSound, AStoppedRenderKeepsTheSoundOfTheFramesItKept) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    ScratchDir dir;
    // A minute of a small clip with sound, over a large still: slow enough
    // to be stopped half-way.
    tooltest::MakeClipWithSound(dir / "clip.mp4", "libx264", {"aac"}, {0.5}, 60.0);
    tooltest::WriteImageFile(dir / "still.png",
                             refhost::SampleImage{1280, 720, 4, 8,
                                                  std::vector<std::uint8_t>(1280 * 720 * 4, 128)});
    tooltest::WriteFile(dir / "comp.json", R"({"width": 1280, "height": 720, "output": "out/c.mkv",
      "layers": [{"name": "still", "source": "still.png"},
                 {"name": "clip", "source": "clip.mp4", "effect": {"transfer": "screen"}}]})");
    const pid_t pid = tooltest::StartTool({"render", "--comp", dir / "comp.json", "--quiet"},
                                          dir / "stderr.txt");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto started = [&] {
        for (const std::string& name : tooltest::FilesIn(dir / "out")) {
            // A second of frames or so: past the beep.
            if (tooltest::ReadFile(dir / ("out/" + name)).size() > 1000000) return true;
        }
        return false;
    };
    while (!started() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(started());
    ASSERT_EQ(kill(pid, SIGINT), 0);
    EXPECT_EQ(tooltest::WaitTool(pid), 128 + SIGINT);
    tooltest::RunResult r;
    r.err = tooltest::ReadFile(dir / "stderr.txt");
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    const std::string prefix = "vorlant: interrupted by SIGINT; frames 0-";
    ASSERT_EQ(r.ErrLines()[0].rfind(prefix, 0), 0u) << r.err;
    const double frames = static_cast<double>(std::atoll(r.ErrLines()[0].c_str() + prefix.size()) + 1);
    ASSERT_LT(frames, 60 * 24) << "stopped before the end";
    ASSERT_GT(frames, 14) << "stopped after the beep's frames";
    const tooltest::Sound sound = tooltest::DecodeSound(dir / "out/c.mkv", 0);
    EXPECT_NEAR(sound.beep, 0.5, kInStep);
    EXPECT_GE(sound.seconds, frames / 24.0 - 0.002);
    EXPECT_LE(sound.seconds, frames / 24.0 + 0.03);
}

}  // namespace
