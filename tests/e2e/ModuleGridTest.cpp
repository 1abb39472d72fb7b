// The real module file driven by the reference host over a grid of depths,
// sizes and Transfer values, checking what must hold after every render:
// the input is unchanged, nothing is written outside the output's pixels,
// every output pixel is written, and the output equals the accumulation
// frame the render leaves (a Copy leaves both equal to the input).
//
// Every output pixel written: the grid runs twice, in lockstep, in two
// sessions whose outputs start out holding different colours; a pixel a
// render did not write keeps its session's colour, so the two outputs
// differ there.
//
// The accumulation frame is read back after each render by a probe: a Paste
// instance in Blend at 100 %, rendered at a time after 0 with the frame's own
// size, blends the frame with ratio 1 onto itself (leaving it unchanged) and
// shows it.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "controls/ParamIndex.h"
#include "refhost/session/Session.h"
#include "refhost/strict/GuardedWorld.h"

namespace {

using refhost::strict::GuardedWorld;
using refhost::strict::Px;

struct Size {
    A_long width, height;
};

// One session with a Copy instance, a Paste instance under test and the
// probe; outputs start out as `blank`.
struct GridRun {
    explicit GridRun(Px blank_colour) : blank(blank_colour) {
        copy = session.NewInstance();
        paste = session.NewInstance();
        probe = session.NewInstance();
        session.SetControl(*paste, kParamInstance, kInstancePaste);
        session.SetControl(*paste, kParamAccumulation, 0x9000);
        session.SetControl(*probe, kParamInstance, kInstancePaste);
        session.SetControl(*probe, kParamTransfer, kTransferBlend);
        session.SetControl(*probe, kParamAccumulation, PF_Fixed_ONE);
    }

    std::unique_ptr<GuardedWorld> Blank(const GuardedWorld& like) const {
        auto world = std::make_unique<GuardedWorld>(like.world().width, like.world().height,
                                                    like.deep());
        for (A_long y = 0; y < like.world().height; ++y)
            for (A_long x = 0; x < like.world().width; ++x) world->Set(x, y, blank);
        return world;
    }

    // The accumulation frame, shown by the probe.
    std::vector<Px> Frame(const GuardedWorld& like, A_long frame) {
        auto shown = Blank(like);
        EXPECT_EQ(session.Render(*probe, like.world(), shown->world(), frame < 1 ? 1 : frame),
                  PF_Err_NONE)
            << session.LastMessage();
        return shown->Snapshot();
    }

    refhost::Session session{refhost::DefaultModulePath()};
    std::unique_ptr<refhost::EffectInstance> copy, paste, probe;
    Px blank;
};

class ModuleGrid : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Depths, ModuleGrid, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "16bit" : "8bit";
                         });

TEST_P(ModuleGrid, InvariantsHoldForEverySizeAndTransfer) {
    const bool deep = GetParam();
    std::array<GridRun, 2> runs{GridRun(Px{1, 2, 3, 4}), GridRun(Px{254, 253, 252, 251})};

    const Size sizes[] = {{1, 1}, {5, 3}, {17, 4}, {64, 2}};
    std::uint32_t seed = 1;
    for (const Size size : sizes) {
        GuardedWorld layer(size.width, size.height, deep);
        for (A_long transfer = 1; transfer <= kTransferCount; ++transfer) {
            for (GridRun& run : runs) run.session.SetControl(*run.paste, kParamTransfer, transfer);
            for (A_long frame = 0; frame < 3; ++frame) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                             " transfer " + std::to_string(transfer) + " frame " +
                             std::to_string(frame));
                layer.FillRandom(seed++);
                const std::vector<Px> input = layer.Snapshot();
                // Alternate: a Copy instance on even frames, so the Paste
                // instance sees both its own trail and a copied frame.
                for (const bool copying : {true, false}) {
                    if (copying && frame % 2 == 1) continue;
                    std::array<std::vector<Px>, 2> shown;
                    for (std::size_t r = 0; r < runs.size(); ++r) {
                        GridRun& run = runs[r];
                        auto output = run.Blank(layer);
                        refhost::EffectInstance& instance = copying ? *run.copy : *run.paste;
                        ASSERT_EQ(run.session.Render(instance, layer.world(), output->world(),
                                                     frame),
                                  PF_Err_NONE)
                            << run.session.LastMessage();
                        EXPECT_EQ(layer.Snapshot(), input) << "input changed";
                        EXPECT_TRUE(layer.GuardsIntact()) << "written outside the input";
                        EXPECT_TRUE(output->GuardsIntact()) << "written outside the output";
                        shown[r] = output->Snapshot();
                        EXPECT_EQ(run.Frame(layer, frame), shown[r])
                            << "output and accumulation frame differ";
                    }
                    EXPECT_EQ(shown[0], shown[1]) << "an output pixel was left unwritten";
                    if (copying) {
                        EXPECT_EQ(shown[0], input) << "Copy did not pass the input";
                    }
                }
            }
        }
    }
    for (GridRun& run : runs) {
        const refhost::HostCounts counts = run.session.Counts();
        EXPECT_EQ(counts.suites, 0);
        EXPECT_EQ(counts.worlds, 1);   // the accumulation frame
        EXPECT_EQ(counts.handles, 1);  // the global block
    }
}

TEST(ModuleSession, SetdownReleasesEverything) {
    // The session's destructor sends global setdown; a second session in the
    // same process starts from a fresh block.
    for (int round = 0; round < 2; ++round) {
        refhost::Session session(refhost::DefaultModulePath());
        auto instance = session.NewInstance();
        GuardedWorld layer(8, 8, round == 1), output(8, 8, round == 1);
        layer.FillRandom(3);
        ASSERT_EQ(session.Render(*instance, layer.world(), output.world(), 0), PF_Err_NONE);
        EXPECT_EQ(output.Snapshot(), layer.Snapshot());
        EXPECT_EQ(session.Counts().worlds, 1);
    }
}

}  // namespace
