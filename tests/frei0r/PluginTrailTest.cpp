// An instance's trail in process: it starts over where the host's time does
// not follow, a frame rendered again is not accumulated twice, unrelated
// Paste instances keep their own trails, and Buffer names separate Copy and
// Paste pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/frei0r/PluginFixture.h"

namespace {

using namespace frei0rtest;

// A Paste instance whose every frame shows what it accumulated.
class Trail : public Plugin {
protected:
    f0r_instance_t MakePaste() {
        f0r_instance_t instance = Make();
        EXPECT_NE(instance, nullptr);
        lib_.SetText(instance, kTransfer, "screen");
        lib_.SetText(instance, kClearTo, "transparent");
        lib_.SetAmount(instance, kAccumulation, 0.8);
        return instance;
    }

    // A fresh instance's renders of frames at 0, 1, 2, ... frame durations.
    std::vector<Frame> Reference(const std::vector<Frame>& frames) {
        f0r_instance_t instance = MakePaste();
        std::vector<Frame> out;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            out.push_back(Update(instance, 0.04 * static_cast<double>(k), frames[k]));
        }
        return out;
    }
};

// Frames 0, 1 and 2 at 0, 0.04 and 0.08, then frame 3 at a time that does
// or does not follow: a trail that starts over shows frame 3 as a fresh
// instance's first frame does; one that follows, as the fourth frame of an
// unbroken run.
TEST_F(Trail, ATimeThatDoesNotFollowStartsTheTrailOver) {
    const std::vector<Frame> frames = Frames(4, 31);
    const std::vector<Frame> unbroken = Reference(frames);
    const Frame fresh = Reference({frames[3]})[0];
    ASSERT_NE(fresh, unbroken[3]);
    const struct {
        const char* what;
        double scale;  // seconds (MLT, GStreamer) or milliseconds (ffmpeg)
        double time;   // frame 3's, in frame durations
        bool starts_over;
    } cases[] = {
        {"the next frame", 1.0, 3.0, false},
        {"the next frame, milliseconds", 1000.0, 3.0, false},
        {"1.4 durations later", 1.0, 3.4, false},
        {"two durations later", 1.0, 4.0, true},
        {"a seek forward", 1000.0, 50.0, true},
        {"back by a frame", 1.0, 1.0, true},
        {"back to 0", 1.0, 0.0, true},
        {"before 0", 1.0, -1.0, true},
        {"not a number", 1.0, NAN, true},
    };
    for (const auto& c : cases) {
        f0r_instance_t instance = MakePaste();
        for (int k = 0; k < 3; ++k) Update(instance, 0.04 * c.scale * k, frames[k]);
        const Frame got = Update(instance, 0.04 * c.scale * c.time, frames[3]);
        EXPECT_EQ(got, c.starts_over ? fresh : unbroken[3]) << c.what;
    }
    // An instance's first frame starts its trail wherever its time is (a clip
    // trimmed at its start, ffmpeg -ss before -i).
    f0r_instance_t late = MakePaste();
    EXPECT_EQ(Update(late, 12.5, frames[3]), fresh);
}

// A host that renders a frame again (MLT renders an entry's first frame
// twice; editors redraw the frame under the playhead) gets the same output,
// and the next frame is as if the frame had been rendered once.
TEST_F(Trail, AFrameRenderedAgainIsNotAccumulatedTwice) {
    const std::vector<Frame> frames = Frames(4, 32);
    const std::vector<Frame> unbroken = Reference(frames);
    f0r_instance_t instance = MakePaste();
    EXPECT_EQ(Update(instance, 0.0, frames[0]), unbroken[0]);
    EXPECT_EQ(Update(instance, 0.0, frames[0]), unbroken[0]);  // the first frame again
    EXPECT_EQ(Update(instance, 0.04, frames[1]), unbroken[1]);
    EXPECT_EQ(Update(instance, 0.08, frames[2]), unbroken[2]);
    for (int again = 0; again < 3; ++again) {
        EXPECT_EQ(Update(instance, 0.08, frames[2]), unbroken[2]) << again;
    }
    EXPECT_EQ(Update(instance, 0.12, frames[3]), unbroken[3]);
    // The same time with another picture (a changed upstream filter) renders
    // that picture onto the trail as it was before the frame.
    std::vector<Frame> changed = frames;
    changed[3] = frames[0];
    EXPECT_EQ(Update(instance, 0.12, changed[3]), Reference(changed)[3]);
}

// Two Paste instances of unrelated chains on the default buffer (two filter
// graphs in one ffmpeg process), rendered in turn: each trail is as if the
// other were not there.
TEST_F(Trail, UnrelatedPasteInstancesKeepTheirOwnTrails) {
    const std::vector<Frame> a_frames = Frames(4, 33);
    const std::vector<Frame> b_frames = Frames(4, 34);
    const std::vector<Frame> a_alone = Reference(a_frames);
    const std::vector<Frame> b_alone = Reference(b_frames);
    f0r_instance_t a = MakePaste();
    f0r_instance_t b = MakePaste();
    for (std::size_t k = 0; k < 4; ++k) {
        const double time = 0.04 * static_cast<double>(k);
        EXPECT_EQ(Update(a, time, a_frames[k]), a_alone[k]) << k;
        EXPECT_EQ(Update(b, time, b_frames[k]), b_alone[k]) << k;
    }
}

// Copy and Paste pairs on two buffers, rendered interleaved: each Paste
// instance (Blend at 100 % shows the accumulation) sees its own buffer's
// Copy frame; on one buffer the later Copy instance would win.
TEST_F(Trail, BufferNamesKeepCopyAndPastePairsApart) {
    const std::vector<Frame> frames = Frames(4, 35);
    for (const bool named : {true, false}) {
        f0r_instance_t copies[2] = {Make(), Make()};
        f0r_instance_t pastes[2] = {Make(), Make()};
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(copies[i], nullptr);
            ASSERT_NE(pastes[i], nullptr);
            lib_.SetText(copies[i], kInstance, "copy");
            lib_.SetAmount(pastes[i], kAccumulation, 1.0);
            if (named) {
                const char* name = i == 0 ? "left" : "right";
                lib_.SetText(copies[i], kBuffer, name);
                lib_.SetText(pastes[i], kBuffer, name);
                EXPECT_EQ(lib_.GetText(pastes[i], kBuffer), name);
                // The other parameters moved with it.
                EXPECT_EQ(lib_.GetText(copies[i], kInstance), "copy");
                EXPECT_EQ(lib_.GetAmount(pastes[i], kAccumulation), 1.0);
            }
        }
        for (int k = 0; k < 2; ++k) {
            const double time = 0.04 * k;
            Update(copies[0], time, frames[0]);
            Update(copies[1], time, frames[1]);
            const Frame left = Update(pastes[0], time, frames[2]);
            const Frame right = Update(pastes[1], time, frames[3]);
            if (k == 0) continue;  // the first frame starts the trails over
            EXPECT_EQ(left, frames[named ? 0 : 1]) << named;
            EXPECT_EQ(right, frames[1]) << named;
        }
    }
}

// Moving an instance to a buffer and back, many times and with names of any
// kind, leaves it working; the default buffer is the empty name.
TEST_F(Trail, AnInstanceMovesBetweenBuffers) {
    const std::vector<Frame> frames = Frames(2, 36);
    f0r_instance_t copy = Make();
    f0r_instance_t paste = Make();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(paste, nullptr);
    lib_.SetText(copy, kInstance, "copy");
    lib_.SetAmount(paste, kAccumulation, 1.0);
    for (const char* name : {"a", "", "b", "with spaces and ü", "a", ""}) {
        lib_.SetText(paste, kBuffer, name);
        EXPECT_EQ(lib_.GetText(paste, kBuffer), name);
    }
    const std::string err = Stderr([&] { lib_.SetText(paste, kBuffer, nullptr); });
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_EQ(lib_.GetText(paste, kBuffer), "");
    Update(copy, 0.0, frames[0]);
    Update(paste, 0.0, frames[1]);
    Update(copy, 0.04, frames[0]);
    EXPECT_EQ(Update(paste, 0.04, frames[1]), frames[0]);
}

}  // namespace
