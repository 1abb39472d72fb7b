// A sequence rendered frame after frame: the time base, placement,
// keyframes, and frames that equal a host driving the module by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "refhost/module/ModuleLoader.h"
#include "refhost/sequence/SequenceRenderer.h"
#include "refhost/session/ControlValues.h"
#include "refhost/world/World.h"

namespace {

using refhost::Keyframe;
using refhost::KeyframeTrack;

// Frames between two keys are interpolated linearly. Frame 15 lies halfway from 20 to 70 and gives
// 45, frame 19 gives 20 + 50 * 9 / 10 = 65, and frame 35 is halfway from 70 down to 0. Frames -5
// and 99 lie outside the keys and take the nearest key's value.
TEST(Keyframes, LinearBetweenKeysAndHeldOutside) {
    const KeyframeTrack track({{10, 20.0}, {20, 70.0}, {30, 70.0}, {40, 0.0}});
    const struct {
        std::int64_t frame;
        double value;
    } cases[] = {{-5, 20.0}, {10, 20.0}, {15, 45.0}, {19, 65.0}, {25, 70.0}, {35, 35.0}, {99, 0.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(track.At(c.frame), c.value) << c.frame;
    EXPECT_DOUBLE_EQ(KeyframeTrack({{3, 9.5}}).At(-100), 9.5);
    // A track needs at least one key, and its frames must strictly increase: an empty list, two
    // keys on frame 4 and a step back from 5 to 2 are each refused at construction.
    EXPECT_THROW(KeyframeTrack({}), std::invalid_argument);
    EXPECT_THROW(KeyframeTrack({{4, 1.0}, {4, 2.0}}), std::invalid_argument);
    EXPECT_THROW(KeyframeTrack({{5, 1.0}, {2, 2.0}}), std::invalid_argument);
}

// A frame rate num/den becomes a step of den over a scale of num, in lowest terms: 24000/1000
// reduces to step 1, scale 24, while 30000/1001 has no common factor and stays as it is.
TEST(SequenceTiming, TimeBaseFitsTheModulesFieldsAndPlacementCentres) {
    const struct {
        std::int64_t num, den;
        A_long step;
        A_u_long scale;
    } cases[] = {{24, 1, 1, 24},
                 {30000, 1001, 1001, 30000},
                 {24000, 1000, 1, 24},
                 {std::int64_t{1} << 33, 3, 0, 0}};
    for (const auto& c : cases) {
        const refhost::TimeBase tb = refhost::TimeBaseForRate(c.num, c.den);
        // A step of 0 marks the rate whose exact result is not pinned down. 2^33 / 3 is already in
        // lowest terms and its numerator exceeds a signed 32-bit field, so only the bounds below
        // are checked for it.
        if (c.step != 0) {
            EXPECT_EQ(tb.time_step, c.step) << c.num << "/" << c.den;
            EXPECT_EQ(tb.time_scale, c.scale) << c.num << "/" << c.den;
        }
        EXPECT_LE(tb.time_scale, 0x7FFFFFFFu);
        EXPECT_GE(tb.time_step, 1);
    }
    const refhost::TimeBase ntsc{1001, 30000};
    // Time counts from the start frame, here 100, in steps of 1001. 0x7FFFFFFF / 1001 is 2145338,
    // and that many steps give 2147483338, which still fits; one frame more gives 2147484339,
    // which does not.
    EXPECT_TRUE(refhost::FitsModuleTime(ntsc, 100, 100 + 0x7FFFFFFF / 1001));
    EXPECT_FALSE(refhost::FitsModuleTime(ntsc, 100, 101 + 0x7FFFFFFF / 1001));
    // With pre-roll the work begins at the trail's start, frame 5; without it, at the requested
    // frame 40.
    EXPECT_EQ(refhost::PrerollStart(5, 40, true), 5);
    EXPECT_EQ(refhost::PrerollStart(5, 40, false), 40);

    // With no position given, the layer's centre goes to the middle of the frame. Half of the odd
    // width 41 is truncated to 20, so the left edge is 30.
    const refhost::Placement centred = refhost::PlaceLayer(100, 60, 41, 20, std::nullopt, std::nullopt);
    EXPECT_EQ(centred.left, 50 - 20);
    EXPECT_EQ(centred.top, 30 - 10);
    // A given position is where the layer's centre goes, so the corner lies half a size before it:
    // -3 - 5 = -8 and 70 - 5 = 65. The layer may hang over the frame's edges.
    const refhost::Placement at = refhost::PlaceLayer(100, 60, 10, 10, -3, 70);
    EXPECT_EQ(at.left, -8);
    EXPECT_EQ(at.top, 65);
}

// Frame k's input: a gradient that moves with k.
void FillInput(PF_EffectWorld& world, std::int64_t k) {
    for (A_long y = 0; y < world.height; ++y) {
        PF_Pixel8* row = refhost::Row<PF_Pixel8>(world, y);
        for (A_long x = 0; x < world.width; ++x) {
            // The casts wrap modulo 256 on purpose of no loss to the tests: at k = 10 and x = 0
            // the second channel is 300, stored as 44. One frame further adds 30 to it, so
            // neighbouring frames differ. The first channel, alpha, stays between 115 and 255 for
            // the 8-pixel width used here.
            row[x] = PF_Pixel8{static_cast<std::uint8_t>(255 - 20 * x), static_cast<std::uint8_t>(30 * k + 7 * x),
                               static_cast<std::uint8_t>(40 * y), static_cast<std::uint8_t>(11 * (x + y + k))};
        }
    }
}

// Compares row by row, and just the bytes that hold pixels, so padding at the end of a row cannot
// make equal pictures differ. Both worlds must be 8-bit and of the same size, since the extent is
// taken from a alone.
bool SameBytes(const PF_EffectWorld& a, const PF_EffectWorld& b) {
    for (A_long y = 0; y < a.height; ++y) {
        if (std::memcmp(refhost::RowAddress(a, y), refhost::RowAddress(b, y),
                        static_cast<std::size_t>(a.width) * sizeof(PF_Pixel8)) != 0) {
            return false;
        }
    }
    return true;
}

// Two sessions load the same module. The renderer drives one; in the other the test sets the
// slider itself before each frame. The controls and the pixels must then agree on each frame,
// including those whose trail builds on earlier frames.
TEST(SequenceRenderer, FramesEqualAHostSettingEachFramesKeyframedValueByHand) {
    constexpr A_long kSide = 8;
    constexpr std::int64_t kTrailStart = 10;
    // The values for frames 10 to 15 are 20, 35, 50, 65, 80 and 80: the loop runs one frame past
    // the last key so that the held value is rendered too.
    const KeyframeTrack track({{10, 20.0}, {14, 80.0}});

    refhost::Session ours(refhost::DefaultModulePath());
    const auto instance = ours.NewInstance();
    refhost::SetPopup(ours, *instance, "Instance", "Paste");
    refhost::SetPopup(ours, *instance, "Transfer", "Screen");
    const PF_ParamIndex accumulation = refhost::RequireControl(*instance, "Accumulation");
    // The last two arguments are the trail's first frame and the first frame to be rendered; here
    // they coincide, so the trail is complete from the start.
    refhost::SequenceRenderer renderer(
        ours, {refhost::SequenceLayer{&ours, instance.get(), {}, {{accumulation, track}}}},
        kTrailStart, kTrailStart);

    refhost::Session by_hand(refhost::DefaultModulePath());
    const auto reference = by_hand.NewInstance();
    refhost::SetPopup(by_hand, *reference, "Instance", "Paste");
    refhost::SetPopup(by_hand, *reference, "Transfer", "Screen");

    refhost::OwnedWorld input(kSide, kSide, false);
    for (std::int64_t k = kTrailStart; k <= kTrailStart + 5; ++k) {
        FillInput(*input, k);
        refhost::OwnedWorld got(kSide, kSide, false);
        refhost::StackFailure failure;
        ASSERT_EQ(renderer.RenderAt(k, {input.get()}, *got, &failure), PF_Err_NONE) << failure.message;
        EXPECT_EQ(renderer.NextFrame(), k + 1);

        refhost::SetSlider(by_hand, *reference, "Accumulation", track.At(k));
        // Read after RenderAt, which is what sets the keyframed value on the renderer's instance.
        // The stored fixed-point values are compared, so a difference in rounding shows up here
        // and not just in the pixels.
        EXPECT_EQ(instance->Control(accumulation).u.fd.value,
                  reference->Control(accumulation).u.fd.value)
            << "frame " << k;
        refhost::OwnedWorld want(kSide, kSide, false);
        // The stack is given the frame number relative to the trail's start, 0 to 5, not the
        // sequence's own 10 to 15.
        ASSERT_EQ(refhost::RenderStack(by_hand,
                                       {refhost::StackLayer{reference.get(), input.get(), 0, 0, nullptr}},
                                       static_cast<A_long>(k - kTrailStart), *want, &failure),
                  PF_Err_NONE);
        EXPECT_TRUE(SameBytes(*got, *want)) << "frame " << k;
    }
}

// RenderAt takes the next frame and no other. The trail starts at 0 but the first frame to render
// is 3, so 5 is too far ahead and 2 is already behind.
TEST(SequenceRenderer, FramesOutOfOrderAreRefused) {
    refhost::Session session(refhost::DefaultModulePath());
    refhost::SequenceRenderer renderer(session, {refhost::SequenceLayer{}}, 0, 3);
    EXPECT_EQ(renderer.NextFrame(), 3);
    refhost::OwnedWorld input(4, 4, false), out(4, 4, false);
    refhost::StackFailure failure;
    EXPECT_THROW(renderer.RenderAt(5, {input.get()}, *out, &failure), std::logic_error);
    EXPECT_THROW(renderer.RenderAt(2, {input.get()}, *out, &failure), std::logic_error);
    // The two refused calls left the position alone, so frame 3 is still accepted. Rendering it
    // moves the position to 4, which is why asking for 3 again throws.
    EXPECT_EQ(renderer.RenderAt(3, {input.get()}, *out, &failure), PF_Err_NONE);
    EXPECT_THROW(renderer.RenderAt(3, {input.get()}, *out, &failure), std::logic_error);
    // Here the first frame, 3, would lie before the trail's start, 4.
    EXPECT_THROW(refhost::SequenceRenderer(session, {}, 4, 3), std::invalid_argument);
}

// A one-layer sequence whose trail depends on every frame since its start:
// a Paste instance in Screen, its Accumulation keyframed.
constexpr A_long kSide = 8;
constexpr std::int64_t kStart = 10;  // the trail's first frame

// Owns the effect instance but just points to the session. The layers it hands out carry raw
// pointers to both, so the session and this object must outlive a renderer built from them.
struct PasteLayer {
    explicit PasteLayer(refhost::Session& session)
        : session(&session), instance(session.NewInstance()) {
        // Instance goes first because Transfer is disabled until Instance is Paste. In this
        // constructor the name session means the reference parameter; in Layers it means the
        // pointer member.
        refhost::SetPopup(session, *instance, "Instance", "Paste");
        refhost::SetPopup(session, *instance, "Transfer", "Screen");
    }
    std::vector<refhost::SequenceLayer> Layers() const {
        const PF_ParamIndex accumulation = refhost::RequireControl(*instance, "Accumulation");
        // The value climbs by 3.75 a frame, for example 75 at frame 14, so a pre-rolled frame
        // rendered with another frame's value would change the trail.
        const KeyframeTrack track({{kStart, 60.0}, {kStart + 8, 90.0}});
        return {refhost::SequenceLayer{session, instance.get(), {}, {{accumulation, track}}}};
    }
    refhost::Session* session;
    std::unique_ptr<refhost::EffectInstance> instance;
};

// Frames made on the spot, any frame in any order, with a record of what
// was asked and what was pre-rolled. Frames from `ends_at` on are missing;
// frame `wrong_depth` comes in 16 bits, which the stack refuses.
class Supplier : public refhost::FrameSupplier {
public:
    bool Frames(std::int64_t k, std::vector<const PF_EffectWorld*>& inputs) override {
        // Recorded before the end check, so a frame that turns out to be missing still appears in
        // the list.
        asked.push_back(k);
        if (k >= ends_at) return false;
        // The new world replaces the previous one, so the pointer handed out below is good until
        // the next call and no longer.
        input = refhost::OwnedWorld(kSide, kSide, k == wrong_depth);
        // A 16-bit world stays unfilled: FillInput writes 8-bit pixels.
        if (k != wrong_depth) FillInput(*input, k);
        // The caller must pass the list already sized to its layers; at() throws if it comes
        // empty.
        inputs.at(0) = input.get();
        return true;
    }
    void Prerolled(std::int64_t k) override { prerolled.push_back(k); }

    std::vector<std::int64_t> asked, prerolled;
    std::int64_t ends_at = 1000;
    std::int64_t wrong_depth = -1;
    refhost::OwnedWorld input;
};

using Frames = std::vector<std::int64_t>;

// Frames start..last rendered straight through, in order, in a fresh session.
std::vector<refhost::OwnedWorld> StraightRender(std::int64_t start, std::int64_t last) {
    // A fresh session carries no trail over from elsewhere. The trail's start stays kStart
    // whatever start is, so a later start gives a cold trail that lacks the frames before it.
    refhost::Session session(refhost::DefaultModulePath());
    const PasteLayer layer(session);
    refhost::SequenceRenderer renderer(session, layer.Layers(), kStart, start);
    std::vector<refhost::OwnedWorld> out;
    refhost::OwnedWorld input(kSide, kSide, false);
    for (std::int64_t k = start; k <= last; ++k) {
        FillInput(*input, k);
        out.emplace_back(kSide, kSide, false);
        refhost::StackFailure failure;
        // EXPECT and not ASSERT, because the fatal form can be used just in functions that return
        // void.
        EXPECT_EQ(renderer.RenderAt(k, {input.get()}, *out.back(), &failure), PF_Err_NONE);
    }
    return out;
}

// One renderer serves all the requests, so each case depends on the position the case before it
// left behind; reordering the table changes the expected lists.
TEST(SequenceRendererSeek, SeeksForwardAndBackwardGiveTheFramesOfAStraightRender) {
    const std::vector<refhost::OwnedWorld> want = StraightRender(kStart, kStart + 9);
    // Frame 13 with its history must differ from frame 13 rendered cold. Were they equal, the
    // comparisons below would pass even if the pre-roll did nothing.
    ASSERT_FALSE(SameBytes(*want[3], *StraightRender(kStart + 3, kStart + 3)[0]))
        << "the fixture's trail does not depend on the frames before";

    refhost::Session session(refhost::DefaultModulePath());
    const PasteLayer layer(session);
    Supplier supplier;
    refhost::SequenceRenderer renderer(session, layer.Layers(), kStart, true, supplier);
    // What each request renders: from the trail's start the first time, on
    // from the last frame when ahead, from the start again when not.
    const struct {
        std::int64_t k;
        Frames asked;
    } cases[] = {
        {13, {10, 11, 12, 13}},      // the first frame pre-rolls from the trail's start
        {14, {14}},                  // the next one renders on
        {17, {15, 16, 17}},          // a seek forward pre-rolls the frames between
        {12, {10, 11, 12}},          // a seek backwards restarts the trail
        {10, {10}},                  // the trail's first frame itself
        {15, {11, 12, 13, 14, 15}},
        {15, {10, 11, 12, 13, 14, 15}},  // the same frame again: from the start
        {19, {16, 17, 18, 19}},
    };
    for (const auto& c : cases) {
        supplier.asked.clear();
        supplier.prerolled.clear();
        refhost::OwnedWorld got(kSide, kSide, false);
        refhost::StackFailure failure;
        const refhost::SequenceOutcome outcome = renderer.Render(c.k, *got, &failure);
        ASSERT_EQ(outcome.kind, refhost::SequenceOutcome::Kind::kRendered) << failure.message;
        EXPECT_EQ(outcome.frame, c.k);
        EXPECT_EQ(supplier.asked, c.asked) << "frame " << c.k;
        // The pre-rolled frames are the ones asked for except the last, which is the requested
        // frame itself. For {14} the list is empty.
        EXPECT_EQ(supplier.prerolled, Frames(c.asked.begin(), c.asked.end() - 1)) << "frame " << c.k;
        EXPECT_EQ(renderer.NextFrame(), c.k + 1);
        // The straight render starts at kStart, so frame 13 is found at index 3.
        EXPECT_TRUE(SameBytes(*got, *want[static_cast<std::size_t>(c.k - kStart)])) << "frame " << c.k;
    }
}

// With pre-roll off, the first request, 14, is rendered without frames 10 to 13. The result must
// equal a straight render that also begins at 14, not one that begins at the trail's start.
TEST(SequenceRendererSeek, WithoutPrerollTheFirstFrameStartsTheTrailCold) {
    const std::vector<refhost::OwnedWorld> cold = StraightRender(kStart + 4, kStart + 6);
    refhost::Session session(refhost::DefaultModulePath());
    const PasteLayer layer(session);
    Supplier supplier;
    refhost::SequenceRenderer renderer(session, layer.Layers(), kStart, false, supplier);
    for (std::int64_t k = kStart + 4; k <= kStart + 6; ++k) {
        refhost::OwnedWorld got(kSide, kSide, false);
        refhost::StackFailure failure;
        ASSERT_EQ(renderer.Render(k, *got, &failure).kind, refhost::SequenceOutcome::Kind::kRendered);
        EXPECT_TRUE(SameBytes(*got, *cold[static_cast<std::size_t>(k - kStart - 4)])) << "frame " << k;
    }
    EXPECT_EQ(supplier.asked, (Frames{14, 15, 16}));
    EXPECT_TRUE(supplier.prerolled.empty());
}

// One renderer goes through an ended source, a failed frame and a recovery in turn; each step
// relies on the position the previous one left.
TEST(SequenceRendererSeek, MissingInputsAndFailuresStopAtTheirFrame) {
    refhost::Session session(refhost::DefaultModulePath());
    const PasteLayer layer(session);
    Supplier supplier;
    refhost::SequenceRenderer renderer(session, layer.Layers(), kStart, true, supplier);
    refhost::OwnedWorld got(kSide, kSide, false);
    refhost::StackFailure failure;

    // A source that ends during the pre-roll: nothing after it is rendered.
    supplier.ends_at = 12;
    refhost::SequenceOutcome outcome = renderer.Render(14, *got, &failure);
    EXPECT_EQ(outcome.kind, refhost::SequenceOutcome::Kind::kEnded);
    // The outcome names the frame that had no input, 12, and not the requested 14.
    EXPECT_EQ(outcome.frame, 12);
    EXPECT_EQ(supplier.asked, (Frames{10, 11, 12}));
    EXPECT_EQ(supplier.prerolled, (Frames{10, 11}));

    // A failing pre-roll frame is named; the next render starts the trail
    // over, and its frames are those of a straight render again.
    supplier.ends_at = 1000;
    supplier.wrong_depth = 13;
    supplier.asked.clear();
    // The trail is continued at 12: the missing input ended the earlier request without discarding
    // frames 10 and 11, which had been rendered.
    outcome = renderer.Render(15, *got, &failure);
    EXPECT_EQ(outcome.kind, refhost::SequenceOutcome::Kind::kFailed);
    EXPECT_EQ(outcome.frame, 13);
    EXPECT_EQ(failure.code, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(supplier.asked, (Frames{12, 13}));

    supplier.wrong_depth = -1;
    supplier.asked.clear();
    refhost::OwnedWorld again(kSide, kSide, false);
    // After a failure the trail is no longer used. Frame 12 had been rendered, yet the next
    // request starts again from 10.
    ASSERT_EQ(renderer.Render(16, *again, &failure).kind, refhost::SequenceOutcome::Kind::kRendered);
    EXPECT_EQ(supplier.asked, (Frames{10, 11, 12, 13, 14, 15, 16}));
    EXPECT_TRUE(SameBytes(*again, *StraightRender(kStart, kStart + 6)[6]));

    // A frame before the trail's start is a bad argument, not an ended sequence.
    EXPECT_THROW(renderer.Render(kStart - 1, *got, &failure), std::invalid_argument);
    // This renderer is built without a supplier, so it has nowhere to fetch frames from: Render
    // throws, and its frames must go through RenderAt.
    refhost::SequenceRenderer by_hand(session, layer.Layers(), kStart, kStart);
    EXPECT_THROW(by_hand.Render(kStart, *got, &failure), std::logic_error);
}

}  // namespace
