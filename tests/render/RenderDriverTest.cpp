// The render command through MainEntry, with the reference host's pixel
// operations behind a recording host. The call sequences these tests expect
// are the render's contract as render/Render.h states it, step by step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/ParamIndex.h"
#include "render/ClassicPasses.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/Worlds.h"

namespace {

using refhost::OwnedWorld;
using testhost::Clone;
using testhost::FirstDifference;
using testhost::RecordingHost;
using testhost::SamePixels;

// Compares without ending the test. Both arguments are evaluated a second time when the worlds
// differ, because the message is built only then, so pass expressions without side effects.
#define EXPECT_SAME(a, b) EXPECT_TRUE(SamePixels(a, b)) << FirstDifference(a, b)

// The parameter is the depth: true runs a test on 16-bit worlds, false on 8-bit ones. GoogleTest
// builds a new fixture for each test and depth, so no accumulation frame or control setting
// carries over from one test to the next.
class RenderTest : public ::testing::TestWithParam<bool> {
protected:
    // Global setup has to succeed before any render, since the accumulation frame lives in global
    // data. Tests start as a Paste instance on a random 7 x 5 input, with no frame stored yet.
    void SetUp() override {
        ASSERT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
        input = OwnedWorld(7, 5, Deep());
        output = OwnedWorld(7, 5, Deep());
        testhost::FillRandom(*input, 1);
        host.SetInput(*input);
        host.SetInstance(kInstancePaste);
    }
    // Global setdown has to release the accumulation frame, so the counts are read after it and a
    // leak in any test shows up here. The fixture's own worlds still exist at this point and are
    // not part of LiveWorlds.
    void TearDown() override {
        EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
        EXPECT_EQ(host.LiveWorlds(), 0);
        EXPECT_EQ(host.LiveHandles(), 0);
        EXPECT_EQ(host.AcquiredSuites(), 0);
    }

    bool Deep() const { return GetParam(); }

    // Changes only the time; instance, controls and input stay as the test last set them. It
    // renders into the fixture's output, so tests with worlds of another size or depth call Send
    // themselves.
    PF_Err RenderAt(A_long time) {
        host.in_data.current_time = time;
        return host.Send(PF_Cmd_RENDER, output.get());
    }

    // Renders a first frame that leaves a known accumulation frame behind.
    void Prime(std::uint32_t seed) {
        // Storing goes through a real Copy render at time 0. Afterwards the instance is Paste and
        // the input is the fixture's again, but transfer, clear mode and amount keep the caller's
        // values, and the fixture's output has been overwritten.
        host.SetInstance(kInstanceCopy);
        OwnedWorld first(input->width, input->height, Deep());
        testhost::FillRandom(*first, seed);
        host.SetInput(*first);
        ASSERT_EQ(RenderAt(0), PF_Err_NONE);
        primed = Clone(*first);
        host.SetInput(*input);
        host.SetInstance(kInstancePaste);
        // Drops the priming render's calls, so that a test's call lists and counts hold only what
        // it renders next.
        host.ClearCalls();
    }

    RecordingHost host;
    OwnedWorld input, output, primed;
};

INSTANTIATE_TEST_SUITE_P(Depths, RenderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "16bit" : "8bit"; });

TEST_P(RenderTest, CopyStoresTheInputAndPassesItThrough) {
    host.SetInstance(kInstanceCopy);
    for (A_long time : {0, 5}) {
        ASSERT_EQ(RenderAt(time), PF_Err_NONE);
        ASSERT_NE(host.Accumulation(), nullptr);
        EXPECT_SAME(*output, *input);
        EXPECT_SAME(*host.Accumulation(), *input);
    }
    // The frame was made once, with the output's size and depth.
    const auto made = host.CallsNamed("new_world");
    // One new_world for two renders means that the second, at time 5, reused the frame. The last
    // value is the world flag, 2 for 16-bit pixels and 0 for 8-bit.
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].values, (std::vector<std::int64_t>{7, 5, Deep() ? 2 : 0}));
}

TEST_P(RenderTest, ClearToCurrentFrameRestartsFromTheInputForEveryTransfer) {
    host.SetClearTo(kClearToCurrentFrame);
    // 0 and 19 lie just outside the values 1 to 18 that the other tests use, so out-of-range
    // transfers are covered too.
    for (A_long transfer = 0; transfer <= 19; ++transfer) {
        host.SetTransfer(transfer);
        // Overwrites the previous round's result; otherwise an output that was never written would
        // still equal the input.
        testhost::FillSolid(*output, {9, 9, 9, 9});
        ASSERT_EQ(RenderAt(0), PF_Err_NONE) << transfer;
        EXPECT_SAME(*output, *input);
        EXPECT_SAME(*host.Accumulation(), *input);
    }
}

TEST_P(RenderTest, EveryTransferLeavesOutputAndAccumulationEqual) {
    for (A_long transfer = 0; transfer <= 19; ++transfer) {
        Prime(100 + static_cast<std::uint32_t>(transfer));
        host.SetTransfer(transfer);
        // Amounts are 16.16 fixed point, so 0x8000 is 32768 / 65536 = 50 %.
        host.SetAccumulation(0x8000);
        ASSERT_EQ(RenderAt(3), PF_Err_NONE) << transfer;
        // For the separator and for values above kTransferCompositeUnderClassic, the test asks
        // only that the render succeeds and keeps the frame.
        if (transfer <= kTransferCompositeUnderClassic && transfer != kTransferSeparator) {
            EXPECT_SAME(*output, *host.Accumulation());
        }
        EXPECT_TRUE(host.CallsNamed("new_world").empty()) << "frame kept, transfer " << transfer;
    }
}

TEST_P(RenderTest, HostModesCompositeTheAccumulationOntoTheInput) {
    struct Case {
        A_long transfer;
        PF_TransferMode xfer;
    };
    // Pairs of control value and the transfer mode handed to the host. The two do not run in step
    // (4 gives 6, 5 gives 4), and both 2 and 15 give 1.
    const Case cases[] = {{2, 1},  {3, 2},   {4, 6},   {5, 4},   {6, 8},   {7, 9},  {8, 11},
                          {9, 10}, {10, 5},  {11, 12}, {12, 15}, {13, 7},  {14, 16}, {15, 1}};
    for (const Case& c : cases) {
        Prime(7);
        host.SetTransfer(c.transfer);
        ASSERT_EQ(RenderAt(1), PF_Err_NONE) << c.transfer;
        // The separator is composited like Composite Over, but without the
        // square root: 75 % itself.
        const bool separator = c.transfer == kTransferSeparator;
        // The input is copied to the output, the accumulation is composited onto it, and the
        // result is copied back as the new accumulation. Swapping the last two steps would store
        // the bare input.
        std::vector<std::string> calls{"copy", "transfer_rect", "copy"};
        if (!separator) calls.insert(calls.begin(), "sqrt");
        EXPECT_EQ(host.CallNames(), calls) << c.transfer;
        const auto copies = host.CallsNamed("copy");
        // Worlds are compared by address, source first: the render must use the host's own input
        // layer and output, not copies with equal pixels.
        EXPECT_EQ(copies[0].worlds, (std::vector<const void*>{&host.Control(0).u.ld, output.get()}));
        EXPECT_EQ(copies[1].worlds,
                  (std::vector<const void*>{output.get(), host.Accumulation()}));
        const auto t = host.CallsNamed("transfer_rect")[0];
        // quality, mode flags, field, xfer, seed, opacity, rgb_only, opacity16,
        // mask, x, y; the default 75 % gives sqrt(0.75) = 0.866.
        const std::int64_t opacity = separator ? 191 : 220;
        // Both opacities are truncated, not rounded. 0.75 x 255 = 191.25 gives 191 and 0.75 x
        // 32768 = 24576; with the root, 0.8660 x 255 = 220.8 gives 220 and 0.86603 x 32768 =
        // 28377.9 gives 28377.
        const std::int64_t opacity16 = separator ? 24576 : 28377;
        EXPECT_EQ(t.values, (std::vector<std::int64_t>{PF_Quality_HI, 1, PF_Field_FRAME, c.xfer,
                                                       0x7FFF, opacity, 0, opacity16, 0, 0, 0}))
            << c.transfer;
        EXPECT_EQ(t.worlds[0], host.Accumulation());
        EXPECT_EQ(t.worlds[1], output.get());
        // The third recorded address is a rectangle, not a world: the area to composite is the
        // output's extent hint.
        EXPECT_EQ(t.worlds[2], &output->extent_hint);
    }
}

TEST_P(RenderTest, AccumulationAmountsReachEachKindOfMode) {
    // 25 %: host modes at sqrt = 0.5, Blend at ratio 0.5, classic at 0.25.
    host.SetAccumulation(0x4000);
    Prime(3);
    host.SetTransfer(kTransferScreen);
    ASSERT_EQ(RenderAt(1), PF_Err_NONE);
    const auto t = host.CallsNamed("transfer_rect")[0];
    // 0.5 x 255 = 127.5, truncated to 127; the 16-bit opacity below is exactly 0.5 x 32768 =
    // 16384.
    EXPECT_EQ(t.values[5], 127);
    EXPECT_EQ(t.values[7], 16384);

    Prime(3);
    host.SetTransfer(kTransferBlend);
    ASSERT_EQ(RenderAt(1), PF_Err_NONE);
    // The blend ratio is 16.16 fixed point, so 0.5 is 32768. Passing 25 % without the root would
    // give 16384.
    EXPECT_EQ(host.CallsNamed("blend")[0].values[0], 32768);

    Prime(3);
    host.SetTransfer(kTransferBlendClassic);
    // The pass updates the accumulation in place, so the expected result is worked out on a clone
    // of the primed frame.
    OwnedWorld expected_acc = Clone(*primed);
    OwnedWorld expected_out(input->width, input->height, Deep());
    if (Deep()) {
        ClassicBlendPass<Pixel16>(*input, *expected_acc, *expected_out, 0.25f);
    } else {
        ClassicBlendPass<Pixel8>(*input, *expected_acc, *expected_out, 0.25f);
    }
    ASSERT_EQ(RenderAt(1), PF_Err_NONE);
    EXPECT_SAME(*output, *expected_out);
    EXPECT_SAME(*host.Accumulation(), *expected_acc);
    EXPECT_TRUE(host.CallsNamed("sqrt").empty());
}

// No transfer is set here, so the test also relies on Blend being the default. The ratio is the
// accumulation's share: 0 shows only the input, 65536 only the stored frame.
TEST_P(RenderTest, BlendAtTheEndsOfTheRange) {
    // 0 %: the input is shown and stored.
    host.SetAccumulation(0);
    Prime(4);
    ASSERT_EQ(RenderAt(1), PF_Err_NONE);
    EXPECT_EQ(host.CallsNamed("blend")[0].values[0], 0);
    EXPECT_SAME(*output, *input);

    // 100 %: the accumulation is kept unchanged and shown.
    host.SetAccumulation(0x10000);
    Prime(4);
    ASSERT_EQ(RenderAt(1), PF_Err_NONE);
    EXPECT_EQ(host.CallsNamed("blend")[0].values[0], 65536);
    EXPECT_SAME(*host.Accumulation(), *primed);
    EXPECT_SAME(*output, *primed);
}

TEST_P(RenderTest, AmountsOutsideTheRangeAreHeldAtItsEnds) {
    struct Case {
        PF_Fixed accumulation;
        std::int64_t ratio, opacity, opacity16;
    };
    // As fixed point these are -1.0, -32768.0, 3.0 and just under 32768.0. The negative ones
    // matter because the amount goes through a square root, which has no real value below zero;
    // the expected result is that of 0 %.
    for (const Case& c : {Case{-0x10000, 0, 0, 0}, Case{INT32_MIN, 0, 0, 0},
                          Case{0x30000, 65536, 255, 32768}, Case{INT32_MAX, 65536, 255, 32768}}) {
        host.SetAccumulation(c.accumulation);
        Prime(5);
        host.SetTransfer(kTransferBlend);
        ASSERT_EQ(RenderAt(1), PF_Err_NONE);
        EXPECT_EQ(host.CallsNamed("blend")[0].values[0], c.ratio) << c.accumulation;

        Prime(5);
        host.SetTransfer(kTransferAdd);
        ASSERT_EQ(RenderAt(1), PF_Err_NONE);
        const auto t = host.CallsNamed("transfer_rect")[0];
        EXPECT_EQ(t.values[5], c.opacity) << c.accumulation;
        EXPECT_EQ(t.values[7], c.opacity16) << c.accumulation;

        // The Classic modes take their amount without a host call that could be inspected, so only
        // the render's success is checked.
        for (A_long classic : {16, 17, 18}) {
            Prime(5);
            host.SetTransfer(classic);
            ASSERT_EQ(RenderAt(1), PF_Err_NONE);
        }
    }
}

TEST_P(RenderTest, FreshTransparentStartClearsBeforeCompositing) {
    host.SetClearTo(kClearToTransparent);
    host.SetTransfer(kTransferBlend);
    host.SetAccumulation(0x10000);  // shows the accumulation only: all clear
    host.ClearCalls();
    ASSERT_EQ(RenderAt(0), PF_Err_NONE);
    EXPECT_EQ(host.CallNames(), (std::vector<std::string>{"sqrt", "new_world", "fill", "fill",
                                                          "blend", "copy"}));
    // Never filled here: the comparison relies on a new OwnedWorld starting with every channel at
    // zero.
    OwnedWorld clear(input->width, input->height, Deep());
    EXPECT_SAME(*output, *clear);
    EXPECT_SAME(*host.Accumulation(), *clear);
}

TEST_P(RenderTest, KeptFrameStartsOverOnlyAtTimeZeroOrBefore) {
    host.SetClearTo(kClearToCurrentFrame);
    for (A_long time : {-3, 0}) {
        Prime(6);
        ASSERT_EQ(RenderAt(time), PF_Err_NONE);
        EXPECT_SAME(*host.Accumulation(), *input) << time;
    }
    Prime(6);
    ASSERT_EQ(RenderAt(1), PF_Err_NONE);
    // At time 1 the default Blend mixes the primed frame in, so an accumulation equal to the input
    // would mean that the render had started over.
    EXPECT_FALSE(SamePixels(*host.Accumulation(), *input));
}

TEST_P(RenderTest, SizeChangeRecreatesTheFrameAndStartsOver) {
    host.SetClearTo(kClearToCurrentFrame);
    Prime(8);
    OwnedWorld bigger_in(9, 4, Deep()), bigger_out(9, 4, Deep());
    testhost::FillRandom(*bigger_in, 9);
    host.SetInput(*bigger_in);
    // Time 10 would keep a matching frame, so the restart checked below can come only from the
    // change of size.
    host.in_data.current_time = 10;
    ASSERT_EQ(host.Send(PF_Cmd_RENDER, bigger_out.get()), PF_Err_NONE);
    // The old frame is disposed right after the square root, before its successor is made.
    EXPECT_EQ(host.CallNames()[1], "dispose_world");
    const auto made = host.CallsNamed("new_world");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].values, (std::vector<std::int64_t>{9, 4, Deep() ? 2 : 0}));
    EXPECT_SAME(*host.Accumulation(), *bigger_in);  // fresh: restarted from the input
    EXPECT_EQ(host.LiveWorlds(), 1);
}

TEST_P(RenderTest, DepthChangeRecreatesTheFrameWithTheOutputsDepth) {
    Prime(10);
    OwnedWorld other_in(7, 5, !Deep()), other_out(7, 5, !Deep());
    host.SetInput(*other_in);
    host.SetInstance(kInstanceCopy);
    host.in_data.current_time = 4;
    ASSERT_EQ(host.Send(PF_Cmd_RENDER, other_out.get()), PF_Err_NONE);
    const auto made = host.CallsNamed("new_world");
    ASSERT_EQ(made.size(), 1u);
    // Width and height are unchanged, so depth alone forces the new frame. The flag is the reverse
    // of the fixture's depth because the output has the other one.
    EXPECT_EQ(made[0].values[2], Deep() ? 0 : 2);
    EXPECT_EQ(refhost::IsDeep(*host.Accumulation()), !Deep());
    EXPECT_EQ(host.CallsNamed("dispose_world").size(), 1u);
}

TEST_P(RenderTest, InputAndOutputOfDifferentSizesRecreateEveryRender) {
    // The frame is compared with the input but takes the output's size, so
    // it never matches; every render starts over.
    OwnedWorld small_out(4, 3, Deep());
    host.SetInstance(kInstanceCopy);
    for (int i = 0; i < 3; ++i) {
        host.in_data.current_time = 5 + i;
        ASSERT_EQ(host.Send(PF_Cmd_RENDER, small_out.get()), PF_Err_NONE);
    }
    // The first render only creates; the second and third each dispose and create. That gives 3
    // creations, 2 disposals and 1 live frame.
    EXPECT_EQ(host.CallsNamed("new_world").size(), 3u);
    EXPECT_EQ(host.CallsNamed("dispose_world").size(), 2u);
    EXPECT_EQ(host.LiveWorlds(), 1);
    EXPECT_EQ(host.Accumulation()->width, 4);
}

TEST_P(RenderTest, MissingGlobalHandleGives517AndLeavesTheOutput) {
    PF_Handle kept = host.out_data.global_data;
    host.out_data.global_data = nullptr;
    testhost::FillRandom(*output, 77);
    OwnedWorld before = Clone(*output);
    EXPECT_EQ(RenderAt(1), PF_Interrupt_CANCEL);
    EXPECT_STREQ(host.out_data.return_msg,
                 "Global accumulation lost!\rRecommend that you save your work and quit AE now!");
    EXPECT_SAME(*output, *before);
    // Setdown needs the handle to free the global data and would otherwise leave TearDown's counts
    // above zero. The checks before this line are EXPECTs, so a failure still reaches it.
    host.out_data.global_data = kept;
}

TEST_P(RenderTest, FailingHostCallEndsTheRenderWithItsCode) {
    struct Case {
        A_long instance, transfer, clear_to;
        bool primed;
        const char* callback;
        int nth;
        std::vector<std::string> expected_calls;  // up to and including the failing one
    };
    const std::vector<Case> cases = {
        {kInstanceCopy, 1, 1, false, "new_world", 1, {"sqrt", "new_world"}},
        {kInstanceCopy, 1, 1, true, "copy", 1, {"sqrt", "copy"}},
        {kInstanceCopy, 1, 1, true, "copy", 2, {"sqrt", "copy", "copy"}},
        {kInstancePaste, 1, 2, false, "copy", 1, {"sqrt", "new_world", "copy"}},
        {kInstancePaste, 1, 1, false, "fill", 1, {"sqrt", "new_world", "fill"}},
        {kInstancePaste, 1, 1, false, "fill", 2, {"sqrt", "new_world", "fill", "fill"}},
        {kInstancePaste, 1, 1, true, "blend", 1, {"sqrt", "blend"}},
        {kInstancePaste, 1, 1, true, "copy", 1, {"sqrt", "blend", "copy"}},
        {kInstancePaste, 4, 1, true, "copy", 1, {"sqrt", "copy"}},
        {kInstancePaste, 4, 1, true, "transfer_rect", 1, {"sqrt", "copy", "transfer_rect"}},
        {kInstancePaste, 4, 1, true, "copy", 2, {"sqrt", "copy", "transfer_rect", "copy"}},
    };
    for (const Case& c : cases) {
        if (c.primed) {
            Prime(11);
        } else {
            // Setdown and setup discard the frame left by the previous case, so the render has to
            // create one.
            host.Send(PF_Cmd_GLOBAL_SETDOWN);
            host.Send(PF_Cmd_GLOBAL_SETUP);
            host.ClearCalls();
        }
        // Set after Prime, which leaves the instance at Paste. The failure is armed last, so that
        // it hits the render under test and not the priming one.
        host.SetInstance(c.instance);
        host.SetTransfer(c.transfer);
        host.SetClearTo(c.clear_to);
        host.FailNth(c.callback, c.nth, 1234);
        EXPECT_EQ(RenderAt(2), 1234) << c.callback << " " << c.nth;
        // The list must stop at the failing call: after a failed transfer_rect, for example, no
        // copy may store the half-finished output as the accumulation.
        EXPECT_EQ(host.CallNames(), c.expected_calls) << c.callback << " " << c.nth;
        EXPECT_EQ(host.AcquiredSuites(), 0);
    }
}

TEST_P(RenderTest, FailedRecreationLeavesNoFrameBehind) {
    Prime(12);
    OwnedWorld other_in(3, 3, Deep()), other_out(3, 3, Deep());
    host.SetInput(*other_in);
    host.FailNth("new_world", 1, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host.Send(PF_Cmd_RENDER, other_out.get()), PF_Err_OUT_OF_MEMORY);
    // The old frame is disposed before the new one is requested, so after the failure there is
    // neither. The stored pointer has to be null, or the next render would dispose the old frame a
    // second time.
    EXPECT_EQ(host.Accumulation(), nullptr);
    EXPECT_EQ(host.LiveWorlds(), 0);

    // The next render makes a new frame without disposing anything.
    host.ClearCalls();
    ASSERT_EQ(host.Send(PF_Cmd_RENDER, other_out.get()), PF_Err_NONE);
    EXPECT_TRUE(host.CallsNamed("dispose_world").empty());
    EXPECT_EQ(host.CallsNamed("new_world").size(), 1u);
    EXPECT_EQ(host.LiveWorlds(), 1);
}

TEST_P(RenderTest, PasteAfterCopyInTheSameFrameSeesTheCopiedFrame) {
    OwnedWorld copy_layer(7, 5, Deep()), copy_out(7, 5, Deep());
    testhost::FillRandom(*copy_layer, 13);
    host.SetInstance(kInstanceCopy);
    host.SetInput(*copy_layer);
    // Both renders run at time 2. At time 0 the Paste render would start over and lose what the
    // Copy instance has just stored.
    host.in_data.current_time = 2;
    ASSERT_EQ(host.Send(PF_Cmd_RENDER, copy_out.get()), PF_Err_NONE);

    host.SetInstance(kInstancePaste);
    host.SetTransfer(kTransferBlend);
    host.SetAccumulation(0x10000);  // show the accumulation only
    host.SetInput(*input);
    ASSERT_EQ(host.Send(PF_Cmd_RENDER, output.get()), PF_Err_NONE);
    // The two instances share nothing but the frame in global data, so the copied layer can reach
    // this output only through it.
    EXPECT_SAME(*output, *copy_layer);
}

}  // namespace
