// Trails fade out completely in the program too: the scene of
// tests/crossplatform/TrailFadeScene.h as a PNG sequence, rendered by
// `vorlant render` in Paste at 90 % from the current frame, at 8 and 16 bits;
// the last frame written must be the background exactly.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>

#include "tests/crossplatform/TrailFadeScene.h"
#include "tests/support/Worlds.h"
#include "tests/vorlant/ToolTestSupport.h"

namespace {

using trailfade::FadeCase;

// Builds one input picture of the scene. Pixels are appended row by row from the top, four bytes
// each, so bytes ends up holding kWidth * kHeight * 4 values with no padding. The picture has 8
// bits even when the run is at 16.
refhost::SampleImage Frame(const FadeCase& c, int frame) {
    refhost::SampleImage image;
    image.width = trailfade::kWidth;
    image.height = trailfade::kHeight;
    image.channels = 4;
    image.bits = 8;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const trailfade::Rgba8 p = trailfade::PixelAt(c, frame, x, y);
            image.bytes.insert(image.bytes.end(), p.begin(), p.end());
        }
    }
    return image;
}

// The bool is the depth: true renders and compares at 16 bits, false at 8.
class ToolTrailFade : public testing::TestWithParam<std::tuple<FadeCase, bool>> {};

TEST_P(ToolTrailFade, TheLastFrameWrittenIsTheBackgroundExactly) {
    const auto [c, deep] = GetParam();
    tooltest::ScratchDir dir;
    std::filesystem::create_directories(dir / "in");
    // Frames are numbered from 0, which is what the %04d pattern given to the program below has to
    // match. The folder "out" is not made here, so a successful run has to create it.
    for (int k = 0; k < trailfade::kFrames; ++k) {
        tooltest::WriteImageFile(tooltest::FramePath(dir / "in", k), Frame(c, k));
    }
    const tooltest::RunResult run = tooltest::RunTool(
        {"render", dir / "in/frame_%04d.png", "-o", dir / "out/frame_%04d.png", "--instance",
         "paste", "--transfer", c.name, "--accumulation", "90", "--clear-to", "current", "--depth",
         deep ? "16" : "8", "--quiet"});
    // Stops here on a failed run, since there would be no last frame to read.
    ASSERT_EQ(run.status, 0) << run.err;
    const refhost::OwnedWorld last =
        tooltest::ReadWorld(tooltest::FramePath(dir / "out", trailfade::kFrames - 1), deep);
    // The last input frame is the expected picture. It goes to the run's depth through ToWorld, so
    // that at 16 bits the comparison is still exact, with no tolerance.
    const refhost::OwnedWorld background =
        tooltest::ToWorld(Frame(c, trailfade::kFrames - 1), deep);
    EXPECT_TRUE(testhost::SamePixels(*background, *last))
        << testhost::FirstDifference(*background, *last);
}

// Combine runs each scene case at both depths; the suffix keeps the two test names apart, as
// GoogleTest needs unique names.
INSTANTIATE_TEST_SUITE_P(HostModes, ToolTrailFade,
                         testing::Combine(testing::ValuesIn(trailfade::kCases), testing::Bool()),
                         [](const testing::TestParamInfo<ToolTrailFade::ParamType>& p) {
                             return trailfade::CaseName(std::get<0>(p.param)) +
                                    (std::get<1>(p.param) ? "_16bit" : "_8bit");
                         });

}  // namespace
