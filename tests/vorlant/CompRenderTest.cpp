// Comp files rendered by the program: a Paste layer above a Copy layer sees
// the Copy layer's frame, layers in different trail buffers do not see each
// other, layers are placed and stacked source-over, and keyframed
// Accumulation follows its keys.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "controls/ParamIndex.h"
#include "refhost/stack/LayerStack.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/pixels/PixelOps.h"
#include "refhost/session/Session.h"
#include "tests/support/Worlds.h"
#include "tests/vorlant/ToolTestSupport.h"

namespace {

using tooltest::FramePath;
using tooltest::RunTool;

refhost::SampleImage Opaque(refhost::SampleImage image) {
    for (std::size_t i = 3; i < image.bytes.size(); i += 4) image.bytes[i] = 255;
    return image;
}

TEST(CompRender, PasteAboveCopySeesTheCopyLayersFrame) {
    tooltest::ScratchDir dir;
    // Two opaque layers of different pictures. Paste in Blend at 100 %
    // shows the accumulation frame unchanged, which the Copy layer below has
    // just filled with its own frame: the result is the Copy layer's frame.
    constexpr int kFrames = 6;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    std::vector<refhost::SampleImage> a;
    for (int k = 0; k < kFrames; ++k) {
        a.push_back(Opaque(tooltest::RandomImage(20, 12, 8, 700 + k)));
        tooltest::WriteImageFile(FramePath(dir / "a", k), a.back());
        tooltest::WriteImageFile(FramePath(dir / "b", k), tooltest::RandomImage(20, 12, 8, 800 + k));
    }
    tooltest::WriteFile(dir / "comp.json", R"({
      "width": 20, "height": 12, "depth": 8,
      "output": "out/frame_%04d.png",
      "layers": [
        {"name": "copy", "source": "a/frame_%04d.png", "effect": {"instance": "copy"}},
        {"name": "paste", "source": "b/frame_%04d.png",
         "effect": {"instance": "paste", "transfer": "blend", "accumulation": 100}}
      ]})");
    const auto r = RunTool({"render", "--comp", dir / "comp.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(tooltest::FilesIn(dir / "out").size(), static_cast<std::size_t>(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        refhost::OwnedWorld want = tooltest::ToWorld(a[static_cast<std::size_t>(k)], false);
        refhost::OwnedWorld got = tooltest::ReadWorld(FramePath(dir / "out", k), false);
        EXPECT_TRUE(testhost::SamePixels(*want, *got))
            << "frame " << k << ": " << testhost::FirstDifference(*want, *got);
    }
}

TEST(CompRender, LayersArePlacedAndStackedSourceOverWithKeyframedAccumulation) {
    tooltest::ScratchDir dir;
    constexpr int kFrames = 8;
    // A 16-bit background still under a smaller 8-bit moving layer with the
    // effect, its centre at (14, 9) in a 24x16 composition at 16 bits.
    const refhost::SampleImage background = tooltest::RandomImage(24, 16, 16, 900);
    tooltest::WriteImageFile(dir / "bg.png", background);
    std::filesystem::create_directories(dir / "fg");
    std::vector<refhost::SampleImage> fg;
    for (int k = 0; k < kFrames; ++k) {
        fg.push_back(tooltest::RandomImage(10, 7, 8, 1000 + k));
        tooltest::WriteImageFile(FramePath(dir / "fg", k), fg.back());
    }
    tooltest::WriteFile(dir / "comp.json", R"({
      "width": 24, "height": 16, "depth": 16, "fps": 30,
      "frames": {"first": 0, "last": 7},
      "output": "out/frame_%04d.tif",
      "layers": [
        {"name": "bg", "source": "bg.png"},
        {"name": "fg", "source": "fg/frame_%04d.png", "position": [14, 9],
         "effect": {"transfer": "screen", "accumulation": [[2, 10], [6, 90]]}}
      ]})");
    const auto r = RunTool({"render", "--comp", dir / "comp.json", "--threads", "2"});
    ASSERT_EQ(r.status, 0) << r.err;

    // The same, in process: the module through a session, the stack placed
    // by hand: the bottom layer as it is, the top one source-over.
    refhost::Session session(refhost::DefaultModulePath());
    auto paste = session.NewInstance();
    session.SetControl(*paste, kParamInstance, kInstancePaste);
    session.SetControl(*paste, kParamTransfer, kTransferScreen);
    const double percent[kFrames] = {10, 10, 10, 30, 50, 70, 90, 90};
    refhost::OwnedWorld bg = tooltest::ToWorld(background, true);
    for (int k = 0; k < kFrames; ++k) {
        session.SetControl(*paste, kParamAccumulation,
                           static_cast<A_long>(std::lround(percent[k] / 100.0 * 65536.0)));
        refhost::OwnedWorld input = tooltest::ToWorld(fg[static_cast<std::size_t>(k)], true);
        refhost::OwnedWorld shown(10, 7, true);
        ASSERT_EQ(session.Render(*paste, *input, *shown, k), PF_Err_NONE);
        refhost::OwnedWorld want = testhost::Clone(*bg);
        testhost::ModelSourceOver(*shown, 14 - 5, 9 - 3, *want);
        refhost::OwnedWorld got = tooltest::ReadWorld(FramePath(dir / "out", k, "tif"), true);
        EXPECT_LE(testhost::LargestDifference(*want, *got), 1)
            << "frame " << k << ": " << testhost::FirstDifference(*want, *got);
    }
}

// Every frame is composited onto a frame as clear as a new one, whatever
// the tool reuses: where the bottom layer does not reach, a translucent top
// layer lies over transparent black, not over the frames before it. The
// composition is large enough (over 1 MiB a frame) for its results' memory
// to be handed from frame to frame.
TEST(CompRender, EachFrameStartsTransparentOutsideTheBottomLayer) {
    tooltest::ScratchDir dir;
    constexpr int kFrames = 24;
    const refhost::SampleImage bottom = Opaque(tooltest::RandomImage(6, 4, 8, 1200));
    tooltest::WriteImageFile(dir / "bottom.png", bottom);
    std::filesystem::create_directories(dir / "top");
    std::vector<refhost::SampleImage> top;
    for (int k = 0; k < kFrames; ++k) {
        top.push_back(tooltest::RandomImage(16, 12, 8, 1300 + k));
        tooltest::WriteImageFile(FramePath(dir / "top", k), top.back());
    }
    constexpr int kWidth = 640;
    constexpr int kHeight = 420;
    tooltest::WriteFile(dir / "comp.json", R"({
      "width": 640, "height": 420, "depth": 8,
      "output": "out/frame_%04d.png",
      "layers": [
        {"name": "bottom", "source": "bottom.png", "position": [3, 2]},
        {"name": "top", "source": "top/frame_%04d.png", "position": [8, 6]}
      ]})");
    const auto r = RunTool({"render", "--comp", dir / "comp.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const refhost::OwnedWorld placed_bottom = tooltest::ToWorld(bottom, false);
    for (int k = 0; k < kFrames; ++k) {
        // The bottom layer as it is at its place, the top one over it and
        // over transparent black elsewhere.
        refhost::OwnedWorld want(kWidth, kHeight, false);
        const PF_Rect at{0, 0, 6, 4};
        ASSERT_EQ(refhost::CopyPixels(*placed_bottom, *want, nullptr, &at), PF_Err_NONE);
        const refhost::OwnedWorld layer = tooltest::ToWorld(top[static_cast<std::size_t>(k)], false);
        testhost::ModelSourceOver(*layer, 0, 0, *want);
        refhost::OwnedWorld got = tooltest::ReadWorld(FramePath(dir / "out", k), false);
        EXPECT_LE(testhost::LargestDifference(*want, *got), 1)
            << "frame " << k << ": " << testhost::FirstDifference(*want, *got);
    }
}

TEST(CompRender, PasteLayersInDifferentBuffersEachGiveTheTrailTheyGiveAlone) {
    tooltest::ScratchDir dir;
    // Two Paste layers side by side in a 16x6 composition, each over its own
    // half, so every output pixel belongs to one of them.
    constexpr int kFrames = 6;
    std::filesystem::create_directories(dir / "l");
    std::filesystem::create_directories(dir / "r");
    std::vector<refhost::SampleImage> left, right;
    for (int k = 0; k < kFrames; ++k) {
        left.push_back(tooltest::RandomImage(8, 6, 8, 1100 + k));
        right.push_back(tooltest::RandomImage(8, 6, 8, 1200 + k));
        tooltest::WriteImageFile(FramePath(dir / "l", k), left.back());
        tooltest::WriteImageFile(FramePath(dir / "r", k), right.back());
    }
    const auto comp = [&](const std::string& name, const std::string& left_buffer,
                          const std::string& right_buffer) {
        tooltest::WriteFile(dir / (name + ".json"), R"({
          "width": 16, "height": 6, "depth": 8, "output": ")" + name + R"(/frame_%04d.png",
          "layers": [
            {"name": "left", "source": "l/frame_%04d.png", "position": [4, 3],
             "effect": {"transfer": "screen", "accumulation": 80)" + left_buffer + R"(}},
            {"name": "right", "source": "r/frame_%04d.png", "position": [12, 3],
             "effect": {"transfer": "difference", "accumulation": 60)" + right_buffer + R"(}}
          ]})");
        const auto r = RunTool({"render", "--comp", dir / (name + ".json")});
        EXPECT_EQ(r.status, 0) << r.err;
    };
    comp("apart", R"(, "buffer": "a")", R"(, "buffer": "b")");
    comp("shared", "", "");

    // Each layer alone: its own load of the module, its own trail.
    const auto alone = [](const std::vector<refhost::SampleImage>& frames, A_long transfer,
                          double percent) {
        refhost::Session session(refhost::DefaultModulePath());
        auto paste = session.NewInstance();
        session.SetControl(*paste, kParamInstance, kInstancePaste);
        session.SetControl(*paste, kParamTransfer, transfer);
        session.SetControl(*paste, kParamAccumulation,
                           static_cast<A_long>(std::lround(percent / 100.0 * 65536.0)));
        std::vector<refhost::OwnedWorld> out;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            refhost::OwnedWorld input = tooltest::ToWorld(frames[k], false);
            refhost::OwnedWorld shown(8, 6, false);
            EXPECT_EQ(session.Render(*paste, *input, *shown, static_cast<A_long>(k)), PF_Err_NONE);
            out.push_back(std::move(shown));
        }
        return out;
    };
    const auto left_trail = alone(left, kTransferScreen, 80);
    const auto right_trail = alone(right, kTransferDifference, 60);
    bool shared_differs = false;
    for (int k = 0; k < kFrames; ++k) {
        refhost::OwnedWorld want(16, 6, false);
        const PF_Rect left_half{0, 0, 8, 6};
        ASSERT_EQ(refhost::CopyPixels(*left_trail[k], *want, nullptr, &left_half), PF_Err_NONE);
        testhost::ModelSourceOver(*right_trail[k], 8, 0, *want);
        const refhost::OwnedWorld got = tooltest::ReadWorld(FramePath(dir / "apart", k), false);
        EXPECT_LE(testhost::LargestDifference(*want, *got), 1)
            << "frame " << k << ": " << testhost::FirstDifference(*want, *got);
        const refhost::OwnedWorld bled = tooltest::ReadWorld(FramePath(dir / "shared", k), false);
        shared_differs = shared_differs || testhost::LargestDifference(*want, *bled) > 1;
    }
    // In one buffer the layers bleed into each other.
    EXPECT_TRUE(shared_differs) << "one shared buffer gave the separate trails";
}

TEST(CompRender, StackReportsTheFailingLayerAndKeepsTheOnesBelow) {
    refhost::Session session(refhost::DefaultModulePath());
    refhost::OwnedWorld bottom(4, 4, false);
    testhost::FillRandom(*bottom, 3);
    refhost::OwnedWorld deep_layer(4, 4, true);
    refhost::OwnedWorld result(4, 4, false);
    const std::vector<refhost::StackLayer> layers = {{nullptr, bottom.get(), 0, 0, nullptr},
                                                     {nullptr, deep_layer.get(), 0, 0, nullptr}};
    refhost::StackFailure failure;
    EXPECT_EQ(refhost::RenderStack(session, layers, 0, *result, &failure),
              PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(failure.layer, 1u);
    EXPECT_TRUE(testhost::SamePixels(*bottom, *result)) << "the bottom layer is placed as it is";
}

}  // namespace
