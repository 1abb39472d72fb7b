// Trails fade out completely inside ffmpeg: the scene of
// tests/crossplatform/TrailFadeScene.h as raw RGBA through ffmpeg's frei0r
// filter with the plugin, Paste at 90 % from the current frame; the last
// frame must be the background exactly. (The plugin works in 8 bits, and
// ffmpeg hands frei0r its frames as they are, rows padded to its own
// alignment, which a frei0r plugin cannot see: the scene is widened and
// heightened to a size whose rows need no padding.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/crossplatform/TrailFadeScene.h"
#include "tests/frei0r/HostRuns.h"

namespace {

using trailfade::FadeCase;

constexpr int kWidth = 64;
constexpr int kHeight = 8;
static_assert(kWidth >= trailfade::kWidth && kHeight >= trailfade::kHeight);

std::vector<std::uint8_t> SceneFrames(const FadeCase& c) {
    std::vector<std::uint8_t> bytes;
    for (int k = 0; k < trailfade::kFrames; ++k) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const trailfade::Rgba8 p = trailfade::PixelAt(c, k, x, y);
                bytes.insert(bytes.end(), p.begin(), p.end());
            }
        }
    }
    return bytes;
}

class FfmpegTrailFade : public testing::TestWithParam<FadeCase> {};

TEST_P(FfmpegTrailFade, TheLastFrameIsTheBackgroundExactly) {
    const FadeCase c = GetParam();
    REQUIRE_PROGRAM("ffmpeg");
    frei0rtest::Scratch dir;
    const std::vector<std::uint8_t> in = SceneFrames(c);
    frei0rtest::WriteBytes(dir / "in.rgba", in);
    const std::string size =
        std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const std::string filter =
        std::string("frei0r=vorlant:paste|") + c.name + "|0.9|current";
    const frei0rtest::Run run = frei0rtest::RunProgram(
        {"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
         size, "-framerate", "25", "-i", dir / "in.rgba", "-vf", filter, "-f", "rawvideo",
         "-pix_fmt", "rgba", dir / "out.rgba"},
        {"FREI0R_PATH=" + frei0rtest::PluginFolder()});
    frei0rtest::ExpectOk(run, "ffmpeg with the plugin");
    const std::vector<std::uint8_t> out = frei0rtest::ReadBytes(dir / "out.rgba");
    ASSERT_EQ(out.size(), in.size());
    const std::size_t frame = in.size() / trailfade::kFrames;
    const std::vector<std::uint8_t> last(out.end() - static_cast<std::ptrdiff_t>(frame), out.end());
    const std::vector<std::uint8_t> background(in.end() - static_cast<std::ptrdiff_t>(frame),
                                               in.end());
    EXPECT_EQ(last, background);
    if (c.shows_trail) {
        // The second frame shows a trail behind the dot.
        EXPECT_FALSE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(frame),
                                out.begin() + static_cast<std::ptrdiff_t>(2 * frame),
                                in.begin() + static_cast<std::ptrdiff_t>(frame)));
    }
}

INSTANTIATE_TEST_SUITE_P(HostModes, FfmpegTrailFade, testing::ValuesIn(trailfade::kCases),
                         [](const testing::TestParamInfo<FadeCase>& p) {
                             return trailfade::CaseName(p.param);
                         });

}  // namespace
