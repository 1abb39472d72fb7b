// Trails fade out completely: the scene of TrailFadeScene.h rendered in
// process through the real module file, at 8 and 16 bits, on one pixel
// thread and on several. The last frame must be the background exactly; the
// second frame must show a trail behind the dot (except where the opaque
// current frame covers it), so the case tests a decay and not an absent
// trail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>

#include "controls/ParamIndex.h"
#include "refhost/convert/PixelConvert.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/pixels/PixelSettings.h"
#include "refhost/session/Session.h"
#include "refhost/world/World.h"
#include "tests/crossplatform/TrailFadeScene.h"

namespace {

using trailfade::FadeCase;

void Paint(PF_EffectWorld& world, const FadeCase& c, int frame) {
    const bool deep = refhost::IsDeep(world);
    for (A_long y = 0; y < world.height; ++y) {
        for (A_long x = 0; x < world.width; ++x) {
            const trailfade::Rgba8 p = trailfade::PixelAt(c, frame, x, y);
            if (deep) {
                refhost::Row<PF_Pixel16>(world, y)[x] = {
                    refhost::Widen8(p[3]), refhost::Widen8(p[0]), refhost::Widen8(p[1]),
                    refhost::Widen8(p[2])};
            } else {
                refhost::Row<PF_Pixel8>(world, y)[x] = {p[3], p[0], p[1], p[2]};
            }
        }
    }
}

// The number of pixels of output that differ from frame k of the scene.
int DifferingPixels(const PF_EffectWorld& output, const FadeCase& c, int frame) {
    refhost::OwnedWorld still(output.width, output.height, refhost::IsDeep(output));
    Paint(*still, c, frame);
    const std::size_t bytes = static_cast<std::size_t>(output.width) * refhost::PixelBytes(output);
    int differing = 0;
    for (A_long y = 0; y < output.height; ++y) {
        const std::uint8_t* got = refhost::RowAddress(output, y);
        const std::uint8_t* want = refhost::RowAddress(*still, y);
        for (std::size_t i = 0; i < bytes; i += refhost::PixelBytes(output)) {
            differing += std::equal(got + i, got + i + refhost::PixelBytes(output), want + i) ? 0 : 1;
        }
    }
    return differing;
}

class TrailFade : public testing::TestWithParam<std::tuple<FadeCase, bool, int>> {};

TEST_P(TrailFade, TheLastFrameIsTheBackgroundExactly) {
    const auto [c, deep, threads] = GetParam();
    refhost::Session session(refhost::DefaultModulePath());
    refhost::PixelSettings settings;
    settings.threads = threads;
    session.SetPixelSettings(settings);
    auto paste = session.NewInstance();
    session.SetControl(*paste, kParamInstance, kInstancePaste);
    session.SetControl(*paste, kParamTransfer, c.transfer);
    session.SetControl(*paste, kParamAccumulation, trailfade::kAccumulationRaw);
    session.SetControl(*paste, kParamClearTo, kClearToCurrentFrame);

    refhost::OwnedWorld input(trailfade::kWidth, trailfade::kHeight, deep);
    refhost::OwnedWorld output(trailfade::kWidth, trailfade::kHeight, deep);
    for (int frame = 0; frame < trailfade::kFrames; ++frame) {
        Paint(*input, c, frame);
        ASSERT_EQ(session.Render(*paste, *input, *output, frame), PF_Err_NONE)
            << "frame " << frame << ": " << session.LastMessage();
        if (frame == 1 && c.shows_trail) {
            ASSERT_GT(DifferingPixels(*output, c, frame), 0) << "no trail behind the dot";
        }
    }
    EXPECT_EQ(DifferingPixels(*output, c, trailfade::kFrames - 1), 0)
        << "pixels of the trail left after " << trailfade::kStillFrames << " still frames";
}

INSTANTIATE_TEST_SUITE_P(
    HostModes, TrailFade,
    testing::Combine(testing::ValuesIn(trailfade::kCases), testing::Bool(), testing::Values(1, 4)),
    [](const testing::TestParamInfo<TrailFade::ParamType>& p) {
        return trailfade::CaseName(std::get<0>(p.param)) +
               (std::get<1>(p.param) ? "_16bit" : "_8bit") + "_" +
               std::to_string(std::get<2>(p.param)) + "threads";
    });

}  // namespace
