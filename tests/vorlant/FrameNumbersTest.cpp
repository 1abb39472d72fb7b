// Frame numbers through the program: a sequence's frames keep their files'
// numbers in and out, --frames and pre-roll use them, --start-number and a
// layer's start move a source, and the trail starts at the first frame
// whatever it is numbered.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "controls/ParamIndex.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/pixels/PixelOps.h"
#include "refhost/session/Session.h"
#include "tests/support/Requires.h"
#include "tests/support/Worlds.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "tests/vorlant/VideoClips.h"

namespace {

using tooltest::RunTool;

// Spells a path as the "%04d" patterns in these tests do: number 7 of prefix "f" in folder "in"
// gives "in/f.0007.png". Four digits is a minimum width, so a longer number keeps all its digits.
std::string Numbered(const std::string& folder, const std::string& prefix, std::int64_t n,
                     const std::string& ext = "png") {
    // Prefix, number and extension together must fit in 63 characters, as snprintf cuts off what
    // is longer.
    char name[64];
    // The cast makes the argument match %lld on platforms where std::int64_t is a plain long.
    std::snprintf(name, sizeof(name), "%s.%04lld.%s", prefix.c_str(), static_cast<long long>(n),
                  ext.c_str());
    return folder + "/" + name;
}

// Writes files prefix.first .. prefix.(first + count - 1) in folder.
std::vector<refhost::SampleImage> WriteNumbered(const std::string& folder, const std::string& prefix,
                                                std::int64_t first, int count, std::uint32_t seed,
                                                bool opaque = false) {
    std::filesystem::create_directories(folder);
    std::vector<refhost::SampleImage> frames;
    for (int i = 0; i < count; ++i) {
        // The seed moves on by one per file. The callers below choose bases ten apart and write at
        // most ten files, so two sequences of one test share no seed.
        refhost::SampleImage image = tooltest::RandomImage(12, 8, 8, seed + static_cast<std::uint32_t>(i));
        if (opaque) {
            // The image has 8 bits a channel and four channels, so alpha is byte 3 of each group
            // of four.
            for (std::size_t a = 3; a < image.bytes.size(); a += 4) image.bytes[a] = 255;
        }
        tooltest::WriteImageFile(Numbered(folder, prefix, first + i), image);
        frames.push_back(image);
    }
    // Element i holds the pixels of file first + i. Expected results are built from these and not
    // from the files read back.
    return frames;
}

// The trail a render starting at frames[0] gives (Paste, Screen, 70 %).
std::vector<refhost::OwnedWorld> ScreenTrail(const std::vector<refhost::SampleImage>& frames) {
    std::vector<refhost::OwnedWorld> inputs;
    for (const refhost::SampleImage& frame : frames) inputs.push_back(tooltest::ToWorld(frame, false));
    // The qualified name is needed: it picks the helper that takes worlds, while the plain name
    // would find this function, which takes images.
    return tooltest::ScreenTrail(inputs);
}

// Compares exactly, with no tolerance for rounding, so it suits renders whose pixels can be
// predicted to the bit. The path in the message tells which frame of a loop failed.
void ExpectWorld(const std::string& path, const refhost::OwnedWorld& want) {
    const refhost::OwnedWorld got = tooltest::ReadWorld(path, false);
    EXPECT_TRUE(testhost::SamePixels(*want, *got)) << path << ": " << testhost::FirstDifference(*want, *got);
}

using tooltest::RenderScreen;

// One full render is checked against the model trail, then serves as the reference for a partial
// render. A cold start and refused ranges follow on the same input.
TEST(FrameNumbers, ASequenceKeepsItsNumbersAndItsTrailStartsAtItsFirstFile) {
    tooltest::ScratchDir dir;
    // Ten files, 1001 to 1010: trail[i] is the expected picture of file 1001 + i.
    const auto frames = WriteNumbered(dir / "in", "shot", 1001, 10, 10);
    const auto trail = ScreenTrail(frames);
    const std::string in = dir / "in/shot.%04d.png";

    auto r = RenderScreen(in, dir / "full/shot.%04d.png");
    ASSERT_EQ(r.status, 0) << r.err;
    // The space after 1010 ends the number, so that a longer one beginning with the same digits
    // does not match.
    EXPECT_NE(r.out.find("wrote frames 1001-1010 "), std::string::npos) << r.out;
    const auto files = tooltest::FilesIn(dir / "full");
    ASSERT_EQ(files.size(), 10u);
    EXPECT_EQ(files.front(), "shot.1001.png");
    EXPECT_EQ(files.back(), "shot.1010.png");
    for (int i = 0; i < 10; ++i) ExpectWorld(Numbered(dir / "full", "shot", 1001 + i), trail[i]);

    // --frames in the files' numbers, pre-rolled from the first file: the
    // same bytes as the full render.
    r = RenderScreen(in, dir / "part/shot.%04d.png", {"--frames", "1005-1007"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::FilesIn(dir / "part"),
              (std::vector<std::string>{"shot.1005.png", "shot.1006.png", "shot.1007.png"}));
    for (int n = 1005; n <= 1007; ++n) {
        EXPECT_TRUE(tooltest::ReadFile(Numbered(dir / "part", "shot", n)) ==
                    tooltest::ReadFile(Numbered(dir / "full", "shot", n)))
            << n;
    }

    // Without pre-roll the trail starts at 1005, as a render of the files
    // from 1005 on.
    r = RenderScreen(in, dir / "cold/shot.%04d.png", {"--frames", "1005-1007", "--no-preroll"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Index 4 is file 1005 and the end index 7 is left out, which gives 1005 to 1007. The model
    // therefore knows nothing of the four files before them.
    const auto cold = ScreenTrail({frames.begin() + 4, frames.begin() + 7});
    for (int i = 0; i < 3; ++i) ExpectWorld(Numbered(dir / "cold", "shot", 1005 + i), cold[i]);

    // Ranges outside the files are refused before anything is written.
    const struct {
        const char* frames;
        const char* message;
    } bad[] = {{"0-9", "the first frame is 1001"},
               {"1000-1003", "the first frame is 1001"},
               {"1009-1011", "frame 1011 is beyond the end (the sequence has 10 frames"}};
    // The range 0-9 would fit if the ten files were counted from 0, so its refusal shows that file
    // numbers are meant. The other two overlap the files and stick out at one end: they are
    // refused whole, not trimmed.
    for (const auto& b : bad) {
        r = RenderScreen(in, dir / "bad/shot.%04d.png", {"--frames", b.frames});
        EXPECT_EQ(r.status, 2) << b.frames;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
        // All rows share this folder, so one made by an earlier row would fail the later ones too.
        EXPECT_FALSE(std::filesystem::exists(dir / "bad")) << b.frames;
    }
}

// The reference render counts from 0 and the second from 1001. Equal file bytes show that
// renumbering changes names and ranges and leaves the picture alone.
TEST(FrameNumbers, StartNumberRenumbersTheInputAndNotThePixels) {
    tooltest::ScratchDir dir;
    WriteNumbered(dir / "in", "f", 0, 4, 20);
    auto r = RenderScreen(dir / "in/f.%04d.png", dir / "zero/f.%04d.png");
    ASSERT_EQ(r.status, 0) << r.err;
    // With file 0 at 1001, frames 1002-1003 are files 1 and 2. Their trail has to include file 0,
    // which is not written out.
    r = RenderScreen(dir / "in/f.%04d.png", dir / "moved/f.%04d.png",
               {"--start-number", "1001", "--frames", "1002-1003"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::FilesIn(dir / "moved"),
              (std::vector<std::string>{"f.1002.png", "f.1003.png"}));
    // File i is frame 1001 + i, pre-rolled from 1001.
    for (int i = 1; i <= 2; ++i) {
        EXPECT_TRUE(tooltest::ReadFile(Numbered(dir / "moved", "f", 1001 + i)) ==
                    tooltest::ReadFile(Numbered(dir / "zero", "f", i)))
            << "file " << i;
    }
}

// Places one layer by its file names and the other by "start", then checks the range both cover
// and the composite within it.
TEST(FrameNumbers, CompLayersSitAtTheirNumbersOrTheirStart) {
    tooltest::ScratchDir dir;
    const auto bg = WriteNumbered(dir / "bg", "bg", 1001, 10, 30, true);
    const auto fg = WriteNumbered(dir / "fg", "fg", 0, 6, 40);
    // Shared by both comps below. Layer bg covers 1001 to 1010, and the six files of fg, numbered
    // from 0, cover 1003 to 1008. The relative paths lead into dir, where the comp files are.
    const std::string layers = R"(
      "layers": [
        {"name": "bg", "source": "bg/bg.%04d.png"},
        {"name": "fg", "source": "fg/fg.%04d.png", "start": 1003,
         "effect": {"transfer": "screen", "accumulation": 70}}
      ])";
    // No "frames" entry is given here, so the range has to come from the layers themselves.
    tooltest::WriteFile(dir / "comp.json",
                        R"({"width": 12, "height": 8, "output": "out/c.%04d.png",)" + layers + "}");
    auto r = RunTool({"render", "--comp", dir / "comp.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The frames both layers have, 1003-1008; the trail starts at 1003 with
    // fg's first file.
    EXPECT_NE(r.out.find("wrote frames 1003-1008 "), std::string::npos) << r.out;
    ASSERT_EQ(tooltest::FilesIn(dir / "out").size(), 6u);
    const auto trail = ScreenTrail(fg);
    for (int i = 0; i < 6; ++i) {
        // The background of frame 1003 + i is bg file 1003 + i, which is element 2 + i because bg
        // starts at 1001.
        refhost::OwnedWorld want = tooltest::ToWorld(bg[static_cast<std::size_t>(2 + i)], false);
        // Works in place: want goes in as the background and comes out as the expected composite,
        // so it must be a fresh copy for each frame.
        testhost::ModelSourceOver(*trail[i], 0, 0, *want);
        const refhost::OwnedWorld got = tooltest::ReadWorld(Numbered(dir / "out", "c", 1003 + i), false);
        // A difference of 1 is accepted here, unlike in ExpectWorld, because the blend is computed
        // by a separate model that may round differently.
        EXPECT_LE(testhost::LargestDifference(*want, *got), 1)
            << "frame " << 1003 + i << ": " << testhost::FirstDifference(*want, *got);
    }

    // A comp that starts before a layer does cannot show it.
    tooltest::WriteFile(dir / "early.json",
                        R"({"width": 12, "height": 8, "frames": {"first": 1001},
                            "output": "early/c.%04d.png",)" + layers + "}");
    // The comp asks for 1001 while fg begins at 1003. That is an error naming the layer and both
    // frames, not a render with the layer left out at first.
    r = RunTool({"render", "--comp", dir / "early.json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("layer 'fg': " + (dir / "fg/fg.%04d.png") +
                         ": its first frame is at 1003, after frame 1001"),
              std::string::npos)
        << r.err;
}

// A video has no file numbers to go by, so its position comes from the comp or from
// --start-number. Both are checked with the same clip.
TEST(FrameNumbers, AVideosFirstFrameIsAtTheCompsFirstFrame) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    tooltest::ScratchDir dir;
    // A lossless video of six opaque frames, made by the program itself.
    const auto clip = WriteNumbered(dir / "clip", "c", 0, 6, 50, true);
    // The "copy" instance is expected to leave pixels as they are: the checks below compare its
    // output exactly with the images written here.
    auto r = RunTool({"render", dir / "clip/c.%04d.png", "-o", dir / "clip.mkv", "--instance", "copy"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Four background files against six video frames: the shorter layer ends the comp at 1004.
    WriteNumbered(dir / "bg", "bg", 1001, 4, 60);
    tooltest::WriteFile(dir / "comp.json", R"({
      "width": 12, "height": 8, "output": "out/c.%04d.png",
      "layers": [
        {"name": "bg", "source": "bg/bg.%04d.png"},
        {"name": "video", "source": "clip.mkv", "effect": {"instance": "copy"}}
      ]})");
    r = RunTool({"render", "--comp", dir / "comp.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote frames 1001-1004 "), std::string::npos) << r.out;
    // The video is opaque and on top: frame 1001 + i is its frame i.
    for (int i = 0; i < 4; ++i) {
        ExpectWorld(Numbered(dir / "out", "c", 1001 + i),
                    tooltest::ToWorld(clip[static_cast<std::size_t>(i)], false));
    }

    // Alone, its frames count from 0, or from --start-number, in messages too.
    r = RunTool({"render", dir / "clip.mkv", "-o", dir / "numbered/c.%04d.png", "--instance",
                 "copy", "--start-number", "2001", "--frames", "2004-2005"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tooltest::FilesIn(dir / "numbered"),
              (std::vector<std::string>{"c.2004.png", "c.2005.png"}));
    // Frame 2004 is 2004 - 2001 = 3 frames into the clip.
    ExpectWorld(Numbered(dir / "numbered", "c", 2004), tooltest::ToWorld(clip[3], false));
    // Six frames from 2001 end at 2006, so 2010 is out of range. The message must give the range
    // in the shifted numbers, not as 0-5.
    r = RunTool({"render", dir / "clip.mkv", "-o", dir / "late/c.%04d.png", "--start-number",
                 "2001", "--frames", "2004-2010"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("clip.mkv: frame 2010 is beyond the end (its 6 frames are frames "
                         "2001-2006)"),
              std::string::npos)
        << r.err;
}

}  // namespace
