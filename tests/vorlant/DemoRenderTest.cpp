// `vorlant demo`, the README's first command, run as a user runs it: every
// picture it makes must show the effect it is labelled with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/Requires.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "tests/vorlant/VideoClips.h"
#include "vorlant/io/ImageFile.h"

namespace {

namespace fs = std::filesystem;

// The mean of the colour channels over the picture, as seen over black.
double MeanLevel(const refhost::SampleImage& image) {
    double sum = 0;
    std::size_t n = 0;
    const std::size_t channels = static_cast<std::size_t>(image.channels);
    for (std::size_t i = 0; i + channels <= image.bytes.size(); i += channels) {
        const double alpha = channels == 4 ? image.bytes[i + 3] / 255.0 : 1.0;
        for (std::size_t c = 0; c < 3; ++c) sum += image.bytes[i + c] * alpha;
        n += 3;
    }
    return n == 0 ? 0 : sum / static_cast<double>(n);
}

// One run of the demo, shared by the checks of what it shows.
class DemoRender : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new tooltest::ScratchDir;
        const tooltest::RunResult r = tooltest::RunTool({"demo", "-o", *dir_ / "demo", "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string Path(const std::string& name) { return *dir_ / ("demo/" + name); }

    // The picture of every mode shows frame 48 of each mode, opaque and
    // with alpha; each must differ from frame 48 without the effect.
    // Composite Over and its Classic form put the trail behind the current
    // frame, which on opaque footage covers it: there, and only there, no
    // change is the result.
    static void ExpectEveryModeOfThePictureShowsItsEffect() {
        const std::set<std::string> covered_when_opaque = {"composite-over", "composite-over-classic"};
        const refhost::SampleImage plain[2] = {
            vorlant::ReadImage(Path("modes/original/opaque_0048.png")),
            vorlant::ReadImage(Path("modes/original/alpha_0048.png"))};
        int modes = 0;
        for (const auto& entry : fs::directory_iterator(Path("modes"))) {
            const std::string key = entry.path().filename().string();
            if (key == "original" || key.find("-frame") != std::string::npos) continue;
            ++modes;
            const char* halves[2] = {"opaque_0048.png", "alpha_0048.png"};
            for (int half = 0; half < 2; ++half) {
                const refhost::SampleImage shown = vorlant::ReadImage(entry.path() / halves[half]);
                const bool same = shown.bytes == plain[half].bytes;
                if (half == 0 && covered_when_opaque.count(key) != 0) {
                    EXPECT_TRUE(same) << key << ": an opaque frame over the trail hides it";
                } else {
                    EXPECT_FALSE(same) << key << "/" << halves[half]
                                       << " equals the frame without the effect";
                }
            }
        }
        EXPECT_EQ(modes, 17);  // every mode of the Transfer menu
        // The committed picture is the demo's: remade after every change
        // that changes it.
        EXPECT_EQ(vorlant::ReadImage(Path("transfer-modes.png")).bytes,
                  vorlant::ReadImage(VORLANT_SOURCE_DIR "/docs/transfer-modes.png").bytes)
            << "docs/transfer-modes.png is not what vorlant demo makes; remake it as docs/modes.md says";
    }

    // The full renders: each mode's frame 48 shows a trail, and the Blend
    // modes, shown on the flattened clip from its first frame, keep its
    // brightness instead of fading it towards transparent black.
    static void ExpectEveryFullRenderShowsATrail() {
        const refhost::SampleImage original = vorlant::ReadImage(Path("original/frame_0048.png"));
        for (const char* mode : {"blend", "screen", "add", "difference", "composite-over", "blend-classic"}) {
            const refhost::SampleImage shown =
                vorlant::ReadImage(Path(std::string(mode) + "/frame_0048.png"));
            EXPECT_NE(shown.bytes, original.bytes) << mode;
        }
        for (const char* mode : {"blend", "blend-classic"}) {
            for (const char* frame : {"/frame_0000.png", "/frame_0048.png"}) {
                const refhost::SampleImage shown = vorlant::ReadImage(Path(mode + std::string(frame)));
                EXPECT_GT(MeanLevel(shown), 0.9 * MeanLevel(original)) << mode << frame;
            }
        }
    }

    static tooltest::ScratchDir* dir_;
};
tooltest::ScratchDir* DemoRender::dir_ = nullptr;

// One test, so that the demo runs once (each test runs in a process of its
// own).
TEST_F(DemoRender, EveryPictureShowsTheEffectItIsLabelledWith) {
    {
        SCOPED_TRACE("the picture of every mode");
        ExpectEveryModeOfThePictureShowsItsEffect();
    }
    {
        SCOPED_TRACE("the full renders");
        ExpectEveryFullRenderShowsATrail();
    }
}

// The recipes' pictures: the script remakes each one as committed, and each
// shows its recipe's effect, not the footage unchanged.
TEST(RecipePictures, AreWhatTheScriptMakesAndEachShowsATrail) {
    tooltest::ScratchDir dir;
    const std::string command = std::string("sh ") + VORLANT_SOURCE_DIR +
                                "/docs/recipes/pictures.sh " + tooltest::ProgramPath() + " " +
                                dir.path() + " >" + (dir / "log") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << tooltest::ReadFile(dir / "log");
    const std::string committed = VORLANT_SOURCE_DIR "/docs/recipes/";
    const refhost::SampleImage footage[2] = {vorlant::ReadImage(dir / "footage.png"),
                                             vorlant::ReadImage(dir / "light-footage.png")};
    for (const char* name : {"streak", "echo", "light-trail", "behind", "two-trails"}) {
        const refhost::SampleImage made = vorlant::ReadImage(dir / (std::string(name) + ".png"));
        EXPECT_EQ(made.bytes, vorlant::ReadImage(committed + name + ".png").bytes)
            << name << ".png is not what docs/recipes/pictures.sh makes; run it";
        for (const refhost::SampleImage& plain : footage) EXPECT_NE(made.bytes, plain.bytes) << name;
    }
}

// The README's first renders, run as written in a folder that holds the
// files they name: a clip with sound and a numbered sequence. Each must
// succeed and write what it names; a video keeps its sound.
TEST(ReadmeRenders, RunAsWritten) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    const std::string readme = tooltest::ReadFile(VORLANT_SOURCE_DIR "/README.md");
    const std::size_t block = readme.find("## A first render\n\n```sh\n");
    ASSERT_NE(block, std::string::npos) << "the README has no first-render block";
    const std::size_t begin = readme.find('\n', readme.find("```sh", block)) + 1;
    const std::string commands = readme.substr(begin, readme.find("```", begin) - begin);

    tooltest::ScratchDir dir;
    tooltest::MakeClipWithSound(dir / "clip.mp4", "libx264", {"aac"}, {0.5}, 2.0);
    std::filesystem::create_directories(dir / "in");
    tooltest::WriteRandomSequence(dir / "in", 4, 16, 12, 8, 5);
    std::istringstream lines(commands);
    std::string line;
    int run = 0;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::vector<std::string> args;
        for (std::string word; words >> word;) args.push_back(word);
        if (args.empty()) continue;
        ASSERT_EQ(args.front(), "vorlant") << line;
        args.erase(args.begin());
        const tooltest::RunResult r = tooltest::RunTool(args, dir.path());
        EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
        ++run;
        const auto output = std::find(args.begin(), args.end(), "-o");
        if (output == args.end()) continue;
        const std::string written = *(output + 1);
        if (written.find('%') != std::string::npos) {
            EXPECT_EQ(tooltest::FilesIn(dir / "out").size(), 4u) << line;
        } else {
            EXPECT_TRUE(std::filesystem::is_regular_file(dir / written)) << line;
            EXPECT_EQ(tooltest::AudioCodecs(dir / written), std::vector<std::string>{"aac"}) << line;
        }
    }
    EXPECT_EQ(run, 4);
}

}  // namespace
