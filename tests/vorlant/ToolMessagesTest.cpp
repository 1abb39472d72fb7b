// What the program says and assumes without being told: the defaults of a
// render with no options, info's account of both sets of defaults, the help
// text, and the one-line warnings for a partial overwrite and for frames
// reduced to an 8-bit composition.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/ParamIndex.h"
#include "refhost/session/Session.h"
#include "tests/support/Worlds.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/cli/ModuleLocation.h"

namespace {

using tooltest::FramePath;
using tooltest::RunTool;

// The lines of stderr that are warnings.
std::vector<std::string> Warnings(const tooltest::RunResult& r) {
    std::vector<std::string> found;
    for (const std::string& line : r.ErrLines()) {
        // A match at position 0 is a prefix test. It also finds a warning printed after a progress
        // line, because ErrLines splits at carriage returns as well as newlines.
        if (line.rfind("vorlant: warning: ", 0) == 0) found.push_back(line);
    }
    return found;
}

// The program renders with no options, then the same frames are rendered in this process with the
// expected settings spelled out. Equal pixels show that the program's defaults are those settings.
TEST(ToolDefaults, ARenderWithNoOptionsPastesBlendAtHalfFromTheFirstFrame) {
    tooltest::ScratchDir dir;
    const auto frames = tooltest::WriteRandomSequence(dir / "in", 5, 17, 9, 8, 4100);
    const auto r = RunTool({"render", dir / "in/frame_%04d.png", "-o", dir / "out/frame_%04d.png"});
    ASSERT_EQ(r.status, 0) << r.err;

    // One instance serves the whole loop, and the frames go through it in ascending order, because
    // the trail in each frame builds on the ones before it.
    refhost::Session session(vorlant::FindModule());
    auto instance = session.NewInstance();
    session.SetControl(*instance, kParamInstance, kInstancePaste);
    session.SetControl(*instance, kParamTransfer, kTransferBlend);
    // Accumulation is a fixed-point fraction of 65536, so 0x8000 is one half, the 50.0 % that info
    // prints.
    session.SetControl(*instance, kParamAccumulation, 0x8000);
    session.SetControl(*instance, kParamClearTo, kClearToCurrentFrame);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        refhost::OwnedWorld input = tooltest::ToWorld(frames[k], false);
        refhost::OwnedWorld want(input->width, input->height, false);
        ASSERT_EQ(session.Render(*instance, *input, *want, static_cast<A_long>(k)), PF_Err_NONE);
        refhost::OwnedWorld got = tooltest::ReadWorld(FramePath(dir / "out", k), false);
        EXPECT_TRUE(testhost::SamePixels(*want, *got))
            << "frame " << k << ": " << testhost::FirstDifference(*want, *got);
        // The trail starts from the first frame itself, not faded towards
        // transparent black.
        if (k == 0) {
            // Checked apart from the comparison above, which would still pass if both renders
            // faded the first frame in the same way.
            EXPECT_TRUE(testhost::SamePixels(*input, *got)) << "frame 0 is not the input";
        }
    }
}

// The module itself starts at Copy and Transparent, while a render uses Paste and Current Frame.
// Both sets must appear, each under its own heading, or a reader could take one for the other.
// Only these passages are looked for, so other lines of the output may change freely.
TEST(ToolDefaults, InfoShowsTheModulesDefaultsAndTheToolsApart) {
    const auto r = RunTool({"info"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* text :
         {"Vorlant 1.6.0, a video effect module\n",
          "  loaded as   a Linux shared library, by this program's own host",
          // The record's and the About text's values are shown as theirs.
          "Registration record: the values the module file stores for a host",
          "About: the module's own text, as a host shows it (its family line and platform label "
          "are the module's values, not this machine's)\n",
          "Controls, with the module's defaults (and the enabled state they give)\n",
          "Instance      popup  enabled  default 1 Copy; 1 Copy, 2 Paste\n",
          "default 1 Transparent; 1 Transparent, 2 Current Frame\n",
          "vorlant render's defaults (without --instance, --transfer, --accumulation, --clear-to)\n"
          "  Instance 2 Paste, Transfer 1 Blend, Accumulation 50.0 %, Clear To 2 Current Frame\n"}) {
        EXPECT_NE(r.out.find(text), std::string::npos) << "missing: " << text << "\nin:\n" << r.out;
    }
}

// What the program prints on stdout that cannot be written is a failure:
// exit 1 and one line saying so, never a silent success.
TEST(ToolDefaults, StdoutThatCannotBeWrittenFailsTheRun) {
    // Each verb prints its text by its own route, so each is tried against an output that refuses
    // data.
    for (const char* verb : {"info", "--help", "--version"}) {
        tooltest::RunLimits limits;
        limits.program = "/bin/sh";
        // In sh -c the first argument after the script becomes $0, here the program, and the verb
        // becomes "$@". Writes to /dev/full fail as on a full disk. Because of exec the program
        // replaces the shell, so the status and stderr are its own.
        const auto r = tooltest::RunLimited(
            {"-c", "exec \"$0\" \"$@\" > /dev/full", tooltest::ProgramPath(), verb}, limits);
        EXPECT_EQ(r.status, 1) << verb << ": " << r.err;
        // An ASSERT, because the next check indexes the first line.
        ASSERT_EQ(r.ErrLines().size(), 1u) << verb << ": " << r.err;
        EXPECT_EQ(r.ErrLines()[0].rfind("vorlant: standard output: cannot write", 0), 0u)
            << r.ErrLines()[0];
    }
}

TEST(ToolDefaults, HelpDescribesEveryOptionOfTheUsageLines) {
    const auto r = RunTool({"--help"});
    ASSERT_EQ(r.status, 0);
    // The pattern is a line break, two spaces, the option and a space, which matches an entry in
    // the option list and not a mention inside a usage line. The short form of --quiet is part of
    // its entry.
    for (const char* option : {"--instance", "--transfer", "--accumulation", "--clear-to", "--depth",
                               "--frames", "--fps", "--threads", "--overwrite", "--quiet, -q",
                               "--module", "--no-preroll"}) {
        EXPECT_NE(r.out.find("\n  " + std::string(option) + " "), std::string::npos)
            << option << " is not described";
    }
    EXPECT_NE(r.out.find("VORLANT_MODULE"), std::string::npos);
    // The defaults it states are the ones a render uses.
    EXPECT_NE(r.out.find("(default paste)"), std::string::npos);
    // These texts must agree with the settings that the first test in this file proves by pixels.
    // A changed default needs both updated.
    EXPECT_NE(r.out.find("(default blend)"), std::string::npos);
    EXPECT_NE(r.out.find("percent (default 50;"), std::string::npos);
    EXPECT_NE(r.out.find("(default current,"), std::string::npos);
}

// The word FOLDER in a warning stands for the output folder, whose path is known only once the
// scratch folder exists.
struct OverwriteCase {
    const char* what;
    std::vector<std::string> options;  // after INPUT -o OUTPUT
    const char* warning;               // the expected warning's tail; empty: none
};

// Every case first renders frames 0-5 and then renders again with its own options into the same
// folder. With 0-2 redone, frames 3, 4 and 5 are left over. With only frame 4 redone, five are
// left, and the warning names just the first and last of them, 0 and 5, although 4 lies between.
TEST(OutputWarnings, APartialOverwriteSaysWhichFramesOfTheEarlierRenderRemain) {
    const OverwriteCase cases[] = {
        {"the first frames again", {"--frames", "0-2", "--overwrite"},
         ": 3 frames of an earlier render outside frames 0-2 remain (FOLDER/frame_0003.png to "
         "FOLDER/frame_0005.png)"},
        {"one frame, quietly", {"--frames", "4", "--overwrite", "--quiet"},
         ": 5 frames of an earlier render outside frame 4 remain (FOLDER/frame_0000.png to "
         "FOLDER/frame_0005.png)"},
        {"everything again", {"--overwrite"}, ""},
        {"new frames beside the old ones", {"--frames", "0-7", "--no-preroll", "--overwrite"}, ""},
    };
    for (const OverwriteCase& c : cases) {
        tooltest::ScratchDir dir;
        // The input has eight frames, two more than the first render writes, so a second run can
        // cover all the old frames and add new ones. That leaves nothing stale and must give no
        // warning.
        tooltest::WriteRandomSequence(dir / "in", 8, 6, 4, 8, 4200);
        const std::string output = dir / "out/frame_%04d.png";
        ASSERT_EQ(RunTool({"render", dir / "in/frame_%04d.png", "-o", output, "--frames", "0-5"})
                      .status,
                  0);
        std::vector<std::string> args = {"render", dir / "in/frame_%04d.png", "-o", output};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = RunTool(args);
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        const std::vector<std::string> warnings = Warnings(r);
        if (std::string(c.warning).empty()) {
            EXPECT_TRUE(warnings.empty()) << c.what << ": " << r.err;
            continue;
        }
        std::string expected = "vorlant: warning: " + output + c.warning;
        // The placeholder occurs twice in a warning, once for each end of the range, so the
        // replacement repeats until none is left.
        for (std::size_t at; (at = expected.find("FOLDER")) != std::string::npos;) {
            expected.replace(at, 6, dir / "out");
        }
        ASSERT_EQ(warnings.size(), 1u) << c.what << ": " << r.err;
        EXPECT_EQ(warnings.front(), expected) << c.what;
    }
}

// The top layer has three 16-bit frames, yet the loss of precision is reported once for the layer
// and not once per frame.
TEST(OutputWarnings, FramesDeeperThanTheCompositionAreReducedWithOneWarning) {
    tooltest::ScratchDir dir;
    tooltest::WriteImageFile(dir / "bottom.png", tooltest::RandomImage(8, 6, 8, 4300));
    std::filesystem::create_directories(dir / "top");
    for (int k = 0; k < 3; ++k) {
        tooltest::WriteImageFile(FramePath(dir / "top", k, "tif"),
                                 tooltest::RandomImage(8, 6, 16, 4400 + k));
    }
    // This text ends with the brace that closes the whole object, so each comp file below supplies
    // only the opening brace and its own settings, ending in a comma.
    const std::string layers = R"("layers": [
        {"name": "bottom", "source": "bottom.png"},
        {"name": "top", "source": "top/frame_%04d.tif", "effect": {"transfer": "screen"}}]})";
    // The composition takes the bottom layer's 8 bits, or is told 16.
    tooltest::WriteFile(dir / "eight.json", R"({"width": 8, "height": 6, "output": "eight/f_%04d.png", )" + layers);
    tooltest::WriteFile(dir / "sixteen.json", R"({"width": 8, "height": 6, "depth": 16, "output": "sixteen/f_%04d.png", )" + layers);

    // --quiet must not hide the warning, since it tells of lost precision and not of progress.
    auto r = RunTool({"render", "--comp", dir / "eight.json", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> warnings = Warnings(r);
    ASSERT_EQ(warnings.size(), 1u) << r.err;
    EXPECT_EQ(warnings.front(),
              "vorlant: warning: layer 'top': " + (dir / "top/frame_%04d.tif") +
                  ": frames of more than 8 bits are reduced to the composition's 8 bits (a depth "
                  "of 16 keeps them)");
    // The single bottom image lasts as long as the top sequence, giving three frames. They are
    // looked for beside the comp file, which is where its relative output path must lead.
    EXPECT_EQ(tooltest::FilesIn(dir / "eight").size(), 3u);

    // At depth 16 nothing is reduced, so the same layers must give no warning, even without
    // --quiet.
    r = RunTool({"render", "--comp", dir / "sixteen.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Warnings(r).empty()) << r.err;
}

}  // namespace
