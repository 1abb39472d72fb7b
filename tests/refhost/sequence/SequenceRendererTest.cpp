// A sequence rendered frame after frame: the time base, placement,
// keyframes, and frames that equal a host driving the module by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "refhost/module/ModuleLoader.h"
#include "refhost/sequence/SequenceRenderer.h"
#include "refhost/session/ControlValues.h"
#include "refhost/world/World.h"

namespace {

using refhost::Keyframe;
using refhost::KeyframeTrack;

TEST(Keyframes, LinearBetweenKeysAndHeldOutside) {
    const KeyframeTrack track({{10, 20.0}, {20, 70.0}, {30, 70.0}, {40, 0.0}});
    const struct {
        std::int64_t frame;
        double value;
    } cases[] = {{-5, 20.0}, {10, 20.0}, {15, 45.0}, {19, 65.0}, {25, 70.0}, {35, 35.0}, {99, 0.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(track.At(c.frame), c.value) << c.frame;
    EXPECT_DOUBLE_EQ(KeyframeTrack({{3, 9.5}}).At(-100), 9.5);
    EXPECT_THROW(KeyframeTrack({}), std::invalid_argument);
    EXPECT_THROW(KeyframeTrack({{4, 1.0}, {4, 2.0}}), std::invalid_argument);
    EXPECT_THROW(KeyframeTrack({{5, 1.0}, {2, 2.0}}), std::invalid_argument);
}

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
        if (c.step != 0) {
            EXPECT_EQ(tb.time_step, c.step) << c.num << "/" << c.den;
            EXPECT_EQ(tb.time_scale, c.scale) << c.num << "/" << c.den;
        }
        EXPECT_LE(tb.time_scale, 0x7FFFFFFFu);
        EXPECT_GE(tb.time_step, 1);
    }
    const refhost::TimeBase ntsc{1001, 30000};
    EXPECT_TRUE(refhost::FitsModuleTime(ntsc, 100, 100 + 0x7FFFFFFF / 1001));
    EXPECT_FALSE(refhost::FitsModuleTime(ntsc, 100, 101 + 0x7FFFFFFF / 1001));
    EXPECT_EQ(refhost::PrerollStart(5, 40, true), 5);
    EXPECT_EQ(refhost::PrerollStart(5, 40, false), 40);

    const refhost::Placement centred = refhost::PlaceLayer(100, 60, 41, 20, std::nullopt, std::nullopt);
    EXPECT_EQ(centred.left, 50 - 20);
    EXPECT_EQ(centred.top, 30 - 10);
    const refhost::Placement at = refhost::PlaceLayer(100, 60, 10, 10, -3, 70);
    EXPECT_EQ(at.left, -8);
    EXPECT_EQ(at.top, 65);
}

// Frame k's input: a gradient that moves with k.
void FillInput(PF_EffectWorld& world, std::int64_t k) {
    for (A_long y = 0; y < world.height; ++y) {
        PF_Pixel8* row = refhost::Row<PF_Pixel8>(world, y);
        for (A_long x = 0; x < world.width; ++x) {
            row[x] = PF_Pixel8{static_cast<std::uint8_t>(255 - 20 * x), static_cast<std::uint8_t>(30 * k + 7 * x),
                               static_cast<std::uint8_t>(40 * y), static_cast<std::uint8_t>(11 * (x + y + k))};
        }
    }
}

bool SameBytes(const PF_EffectWorld& a, const PF_EffectWorld& b) {
    for (A_long y = 0; y < a.height; ++y) {
        if (std::memcmp(refhost::RowAddress(a, y), refhost::RowAddress(b, y),
                        static_cast<std::size_t>(a.width) * sizeof(PF_Pixel8)) != 0) {
            return false;
        }
    }
    return true;
}

TEST(SequenceRenderer, FramesEqualAHostSettingEachFramesKeyframedValueByHand) {
    constexpr A_long kSide = 8;
    constexpr std::int64_t kTrailStart = 10;
    const KeyframeTrack track({{10, 20.0}, {14, 80.0}});

    refhost::Session ours(refhost::DefaultModulePath());
    const auto instance = ours.NewInstance();
    refhost::SetPopup(ours, *instance, "Instance", "Paste");
    refhost::SetPopup(ours, *instance, "Transfer", "Screen");
    const PF_ParamIndex accumulation = refhost::RequireControl(*instance, "Accumulation");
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
        EXPECT_EQ(instance->Control(accumulation).u.fd.value,
                  reference->Control(accumulation).u.fd.value)
            << "frame " << k;
        refhost::OwnedWorld want(kSide, kSide, false);
        ASSERT_EQ(refhost::RenderStack(by_hand,
                                       {refhost::StackLayer{reference.get(), input.get(), 0, 0, nullptr}},
                                       static_cast<A_long>(k - kTrailStart), *want, &failure),
                  PF_Err_NONE);
        EXPECT_TRUE(SameBytes(*got, *want)) << "frame " << k;
    }
}

TEST(SequenceRenderer, FramesOutOfOrderAreRefused) {
    refhost::Session session(refhost::DefaultModulePath());
    refhost::SequenceRenderer renderer(session, {refhost::SequenceLayer{}}, 0, 3);
    EXPECT_EQ(renderer.NextFrame(), 3);
    refhost::OwnedWorld input(4, 4, false), out(4, 4, false);
    refhost::StackFailure failure;
    EXPECT_THROW(renderer.RenderAt(5, {input.get()}, *out, &failure), std::logic_error);
    EXPECT_THROW(renderer.RenderAt(2, {input.get()}, *out, &failure), std::logic_error);
    EXPECT_EQ(renderer.RenderAt(3, {input.get()}, *out, &failure), PF_Err_NONE);
    EXPECT_THROW(renderer.RenderAt(3, {input.get()}, *out, &failure), std::logic_error);
    EXPECT_THROW(refhost::SequenceRenderer(session, {}, 4, 3), std::invalid_argument);
}

}  // namespace
