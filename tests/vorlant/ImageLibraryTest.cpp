// The image codecs are a library the program loads when it first reads or
// writes an image: a video render never loads it, and a library that is
// missing or not the program's own is one error line, exit 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/Requires.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "tests/vorlant/VideoClips.h"

namespace {

using tooltest::RunTool;

TEST(ImageLibrary, AVideoRenderRunsWithoutIt) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    tooltest::ScratchDir dir;
    tooltest::MakeH264Clip(dir / "in.mp4", 6, false);
    const auto r = RunTool({"render", dir / "in.mp4", "-o", dir / "out.mp4", "--quiet"}, "",
                           {"VORLANT_IMAGE_IO=" + dir / "no-such-library.so"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(ImageLibrary, OneThatCannotBeUsedIsOneErrorLine) {
    tooltest::ScratchDir dir;
    tooltest::WriteImageFile(dir / "still.png", tooltest::RandomImage(8, 6, 8, 3));
    tooltest::WriteFile(dir / "text.so", "not a library\n");
    struct Case {
        std::string library;
        std::string message;
    };
    const Case cases[] = {
        {dir / "missing.so", "cannot load the image library " + dir / "missing.so" + ": "},
        {dir / "text.so", "cannot load the image library " + dir / "text.so" + ": "},
        // A shared library, but not the image library: the effect module.
        {std::getenv("VORLANT_MODULE"), "it has no VorlantImageCodecs table"},
        // A bare name is a file in the working folder, not one the system's
        // library search would find.
        {"libc.so.6", "cannot load the image library ./libc.so.6: "},
        {"text.so", "cannot load the image library ./text.so: "},
    };
    for (const Case& c : cases) {
        const auto r = RunTool({"render", dir / "still.png", "-o", dir / "out/frame_%04d.png",
                                "--frames", "0-1", "--quiet"},
                               dir.path(), {"VORLANT_IMAGE_IO=" + c.library});
        EXPECT_EQ(r.status, 1) << c.library << ": " << r.err;
        ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
        EXPECT_NE(r.ErrLines()[0].find(c.message), std::string::npos) << r.ErrLines()[0];
        EXPECT_TRUE(tooltest::FilesIn(dir / "out").empty()) << c.library;
    }
}

}  // namespace
