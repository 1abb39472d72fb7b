// The program renders sequences exactly as the module renders them in
// process through refhost::Session, whatever the thread count; pre-roll makes
// a partial render equal the same frames of a full one; video goes in and
// out through ffmpeg.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/ParamIndex.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/session/Session.h"
#include "tests/support/Requires.h"
#include "tests/support/Worlds.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/io/ChildProcess.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/io/OutputFiles.h"

namespace {

using tooltest::FramePath;
using tooltest::RunTool;

// RenderInProcess applies these settings to the module. Each test that fills an Effect also spells
// the same settings as command-line options, so the two must change together or the comparison is
// between different effects. percent is on the 0 to 100 scale.
struct Effect {
    A_long instance = kInstancePaste;
    A_long transfer = kTransferBlend;
    double percent = 75.0;
    A_long clear_to = kClearToTransparent;
};

// Frames first..last of a Paste/Copy render of frames, in process, frame 0
// first: what the program must write.
std::vector<refhost::OwnedWorld> RenderInProcess(const std::vector<refhost::SampleImage>& frames,
                                                 bool deep, const Effect& e) {
    // One instance renders the whole sequence, because the trail of earlier frames carries over
    // from one Render call to the next.
    refhost::Session session(refhost::DefaultModulePath());
    auto instance = session.NewInstance();
    session.SetControl(*instance, kParamInstance, e.instance);
    session.SetControl(*instance, kParamTransfer, e.transfer);
    session.SetControl(*instance, kParamClearTo, e.clear_to);
    // The control takes 16.16 fixed point, so 75 percent becomes 0.75 * 65536 = 49152. Rounding
    // matters for values that do not divide evenly: 60 percent is 39321.6 and must become 39322,
    // not 39321.
    session.SetControl(*instance, kParamAccumulation,
                       static_cast<A_long>(std::lround(e.percent / 100.0 * 65536.0)));
    std::vector<refhost::OwnedWorld> out;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        refhost::OwnedWorld input = tooltest::ToWorld(frames[k], deep);
        refhost::OwnedWorld output(input->width, input->height, deep);
        // Frames go in ascending order with their index as the frame number. The check is EXPECT
        // because gtest's fatal ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(session.Render(*instance, *input, *output, static_cast<A_long>(k)), PF_Err_NONE);
        out.push_back(std::move(output));
    }
    return out;
}

// Compares decoded pixels, so the file format and compression do not matter. Entry i is looked up
// as frame number i, which fits only output that starts at frame 0. Surplus files go unnoticed
// here; a caller that cares counts the files itself.
void ExpectFrames(const std::string& folder, const std::vector<refhost::OwnedWorld>& expected,
                  bool deep, const std::string& ext = "png") {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string path = FramePath(folder, static_cast<int>(i), ext);
        refhost::OwnedWorld got = tooltest::ReadWorld(path, deep);
        EXPECT_TRUE(testhost::SamePixels(*expected[i], *got))
            << path << ": " << testhost::FirstDifference(*expected[i], *got);
    }
}

TEST(CliRender, EightBitSequenceMatchesInProcessRendersForAnyThreadCount) {
    tooltest::ScratchDir dir;
    const auto frames = tooltest::WriteRandomSequence(dir / "in", 8, 37, 23, 8, 100);
    const Effect screen{kInstancePaste, kTransferScreen, 60.0, kClearToTransparent};
    const auto expected = RenderInProcess(frames, false, screen);
    // Both rounds are held to the same in-process frames. The thread count is part of the folder
    // name, giving out1 and out4, which the rest of the test relies on.
    for (const char* threads : {"1", "4"}) {
        const std::string out = dir / (std::string("out") + threads);
        const auto r = RunTool({"render", dir / "in/frame_%04d.png", "-o", out + "/frame_%04d.png",
                                "--transfer", "screen", "--accumulation", "60", "--clear-to",
                                "transparent", "--threads", threads});
        // Fatal, because after a failed run the checks below would look for output that may not
        // exist.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(tooltest::FilesIn(out).size(), frames.size());
        ExpectFrames(out, expected, false);
    }
    EXPECT_EQ(tooltest::Snapshot(dir / "out1"), tooltest::Snapshot(dir / "out4"))
        << "the files differ with the thread count";

    // Rendering over earlier output takes --overwrite, and replaces it.
    tooltest::WriteFile(FramePath(dir / "out1", 2), "stale");
    // No --threads here, so the rerun uses the default count, and the last comparison with out4
    // covers that count as well.
    const std::vector<std::string> again = {"render", dir / "in/frame_%04d.png", "-o",
                                            dir / "out1/frame_%04d.png", "--transfer", "screen",
                                            "--accumulation", "60", "--clear-to", "transparent"};
    // The refused run must report status 2 and also leave the existing file alone, which the
    // planted text in frame 2 shows.
    EXPECT_EQ(RunTool(again).status, 2);
    EXPECT_EQ(tooltest::ReadFile(FramePath(dir / "out1", 2)), "stale");
    std::vector<std::string> overwrite = again;
    overwrite.push_back("--overwrite");
    const auto r = RunTool(overwrite);
    ASSERT_EQ(r.status, 0) << r.err;
    // out4 has not been written since the first loop, so it still serves as the reference for the
    // replaced files.
    EXPECT_EQ(tooltest::Snapshot(dir / "out1"), tooltest::Snapshot(dir / "out4"));
}

TEST(CliRender, SixteenBitSequencesStaySixteenBit) {
    tooltest::ScratchDir dir;
    const auto frames = tooltest::WriteRandomSequence(dir / "in", 5, 19, 11, 16, 200, "tif");
    const Effect e{kInstancePaste, kTransferDifference, 40.0, kClearToCurrentFrame};
    // No --depth is given, so the 16-bit output has to follow from the input. The mode is passed
    // as the number 11, which must select the same entry as kTransferDifference.
    const auto r = RunTool({"render", dir / "in/frame_%04d.tif", "-o", dir / "out/frame_%04d.png",
                            "--transfer", "11", "--accumulation", "40", "--clear-to", "current"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The header is read separately because ExpectFrames requests a 16-bit world whatever depth
    // the file was stored with.
    EXPECT_EQ(vorlant::ReadImageHeader(FramePath(dir / "out", 0)).bits, 16);
    ExpectFrames(dir / "out", RenderInProcess(frames, true, e), true);
}

TEST(CliRender, EightBitInputRendersAtSixteenBitsWhenAsked) {
    tooltest::ScratchDir dir;
    const auto frames = tooltest::WriteRandomSequence(dir / "in", 4, 9, 6, 8, 300);
    const Effect e{kInstancePaste, kTransferBlendClassic, 50.0, kClearToTransparent};
    const auto r = RunTool({"render", dir / "in/frame_%04d.png", "-o", dir / "out/frame_%04d.tif",
                            "--transfer", "blend-classic", "--accumulation", "50", "--clear-to",
                            "transparent", "--depth", "16"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vorlant::ReadImageHeader(FramePath(dir / "out", 0, "tif")).bits, 16);
    // The source images are 8-bit and deep is true, so ToWorld brings them to 16 bits in process.
    // The program has to widen its input to the same values for the pixels to match.
    ExpectFrames(dir / "out", RenderInProcess(frames, true, e), true, "tif");
}

TEST(CliRender, PrerollMakesFramesTenToNineteenEqualThoseOfAFullRender) {
    tooltest::ScratchDir dir;
    tooltest::WriteRandomSequence(dir / "in", 20, 16, 9, 8, 400);
    const std::string in = dir / "in/frame_%04d.png";
    const std::vector<std::string> effect = {"--transfer", "add", "--accumulation", "80"};
    // The three renders share input and effect and differ just in extra, so a difference between
    // their files comes from the frame range or the pre-roll. Each writes to its own folder.
    auto render = [&](const std::string& out, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render", in, "-o", dir / (out + "/frame_%04d.png")};
        args.insert(args.end(), effect.begin(), effect.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = RunTool(args);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    render("full", {});
    render("part", {"--frames", "10-19"});
    render("cold", {"--frames", "10-19", "--no-preroll"});

    const auto part = tooltest::FilesIn(dir / "part");
    // The range includes both ends, so 10-19 gives ten files. They keep their source frame
    // numbers, and the earlier frames rendered as pre-roll must not be written out.
    ASSERT_EQ(part.size(), 10u);
    EXPECT_EQ(part.front(), "frame_0010.png");
    for (int k = 10; k < 20; ++k) {
        EXPECT_EQ(tooltest::ReadFile(FramePath(dir / "part", k)),
                  tooltest::ReadFile(FramePath(dir / "full", k)))
            << "frame " << k;
    }
    // Without pre-roll the trail starts over at frame 10.
    EXPECT_NE(tooltest::ReadFile(FramePath(dir / "cold", 10)),
              tooltest::ReadFile(FramePath(dir / "full", 10)));
}

TEST(CliRender, VideoInAndOutThroughFfmpegIsLosslessInMkv) {
    VORLANT_REQUIRE(vorlant::FindProgram("ffmpeg") && vorlant::FindProgram("ffprobe"),
                    "ffmpeg not installed");
    tooltest::ScratchDir dir;
    // Folders and clips carry the depth in their names so that the two rounds stay apart. The in8
    // folder is used again after the loop.
    for (const int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const std::string tag = std::to_string(bits);
        const auto frames =
            tooltest::WriteRandomSequence(dir / ("in" + tag), 6, 24, 14, bits, 500);
        // Copy passes its input through: sequence -> video -> sequence.
        auto r = RunTool({"render", dir / ("in" + tag + "/frame_%04d.png"), "-o",
                          dir / ("clip" + tag + ".mkv"), "--instance", "copy"});
        ASSERT_EQ(r.status, 0) << r.err;
        r = RunTool({"render", dir / ("clip" + tag + ".mkv"), "-o",
                     dir / ("back" + tag + "/frame_%04d.png"), "--instance", "copy", "--depth", tag});
        ASSERT_EQ(r.status, 0) << r.err;
        // Checked before the pixels, since a dropped or repeated frame would pair the wrong images
        // below.
        ASSERT_EQ(tooltest::FilesIn(dir / ("back" + tag)).size(), frames.size());
        for (std::size_t k = 0; k < frames.size(); ++k) {
            // The source images themselves are the expected result, so a loss in either direction,
            // encoding or decoding, shows up here.
            refhost::OwnedWorld want = tooltest::ToWorld(frames[k], bits == 16);
            refhost::OwnedWorld got =
                tooltest::ReadWorld(FramePath(dir / ("back" + tag), static_cast<int>(k)), bits == 16);
            EXPECT_TRUE(testhost::SamePixels(*want, *got)) << testhost::FirstDifference(*want, *got);
        }
    }
    // A preview with the effect, as H.264: it must exist under its own name
    // and nothing temporary may stay beside it.
    const auto r = RunTool({"render", dir / "in8/frame_%04d.png", "-o", dir / "preview.mp4",
                            "--transfer", "screen"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The listing covers the scratch folder where the mkv clips were written too, so leftovers
    // from those renders are caught as well.
    for (const std::string& name : tooltest::FilesIn(dir.path())) {
        EXPECT_FALSE(vorlant::IsTempFileName(name)) << name;
    }
    // The H.264 preview is not compared by pixel, only checked for having content.
    EXPECT_GT(tooltest::ReadFile(dir / "preview.mp4").size(), 0u);
}

TEST(CliRender, HelpVersionAndInfo) {
    auto r = RunTool({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("vorlant render INPUT -o OUTPUT"), std::string::npos);
    r = RunTool({"--version"});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.out.rfind("vorlant ", 0), 0u);
    r = RunTool({"info"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each text is searched for on its own, so the order and layout of the listing are free to
    // change.
    for (const char* text : {"Registration record", "About", "Instance", "Transfer",
                             "Accumulation", "default 75.0 %", "Clear To", "disabled"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    }
}

}  // namespace
