// The plugin's renders in process: the module file's renders through the
// reference host, time and the shared accumulation frame, its lifetime
// across f0r_init and f0r_deinit, and calls from several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "refhost/convert/PixelConvert.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/session/ControlValues.h"
#include "refhost/session/Session.h"
#include "refhost/world/World.h"
#include "tests/frei0r/PluginFixture.h"

namespace {

using namespace frei0rtest;

// The plugin's renders are the module's: the same frames through the module
// file driven by the reference host give the same bytes.
TEST_F(Plugin, RendersAreTheModuleFilesRenders) {
    const std::vector<Frame> frames = Frames(4, 11);
    for (const char* transfer : {"screen", "blend", "difference", "composite-over-classic"}) {
        for (const char* clear_to : {"transparent", "current"}) {
            f0r_instance_t instance = Make();
            ASSERT_NE(instance, nullptr);
            lib_.SetText(instance, kTransfer, transfer);
            lib_.SetText(instance, kClearTo, clear_to);
            lib_.SetAmount(instance, kAccumulation, 0.6);

            refhost::Session session(refhost::DefaultModulePath());
            auto effect = session.NewInstance();
            refhost::SetPopup(session, *effect, "Instance", "paste");
            refhost::SetPopup(session, *effect, "Transfer", transfer);
            refhost::SetPopup(session, *effect, "Clear To",
                              std::string(clear_to) == "current" ? "current frame" : clear_to);
            refhost::SetSlider(session, *effect, "Accumulation", 60.0);
            for (std::size_t k = 0; k < frames.size(); ++k) {
                const Frame out = Update(instance, 0.04 * static_cast<double>(k), frames[k]);
                refhost::OwnedWorld input(kWidth, kHeight, false);
                refhost::OwnedWorld output(kWidth, kHeight, false);
                refhost::SampleRows rows;
                rows.data = frames[k].data();
                rows.row_bytes = kWidth * 4;
                refhost::SampleRowsToWorld(rows, *input);
                ASSERT_EQ(session.Render(*effect, *input, *output, static_cast<A_long>(k)),
                          PF_Err_NONE);
                Frame expected(kFrameBytes);
                refhost::WorldToRgbaRows(*output, expected.data(), kWidth * 4);
                ASSERT_EQ(out, expected) << transfer << " " << clear_to << " frame " << k;
            }
        }
    }
}

TEST_F(Plugin, UpdateInPlaceGivesTheSameFrame) {
    const std::vector<Frame> frames = Frames(2, 13);
    f0r_instance_t a = Make();
    f0r_instance_t b = Make();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (f0r_instance_t instance : {a, b}) lib_.SetText(instance, kTransfer, "overlay");
    const Frame expected = Update(a, 0.0, frames[0]);
    Frame same = frames[0];
    lib_.update(b, 0.0, reinterpret_cast<const std::uint32_t*>(same.data()),
                reinterpret_cast<std::uint32_t*>(same.data()));
    EXPECT_EQ(same, expected);
}

// A copy instance stores its frame; a later paste instance in Blend at 100 %
// shows the accumulation frame, which is the copy instance's frame.
TEST_F(Plugin, InstancesShareTheAccumulationFrame) {
    const std::vector<Frame> frames = Frames(4, 14);
    f0r_instance_t copy = Make();
    f0r_instance_t paste = Make();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(paste, nullptr);
    lib_.SetText(copy, kInstance, "copy");
    lib_.SetAmount(paste, kAccumulation, 1.0);
    lib_.SetText(paste, kClearTo, "transparent");
    // The first frame starts the trail over: transparent black.
    Update(copy, 0.0, frames[0]);
    EXPECT_EQ(Update(paste, 0.0, frames[0]), Frame(kFrameBytes, 0));
    for (int k = 1; k < 4; ++k) {
        const double time = 0.04 * k;
        EXPECT_EQ(Update(copy, time, frames[static_cast<std::size_t>(k)]),
                  frames[static_cast<std::size_t>(k)]);
        EXPECT_EQ(Update(paste, time, frames[0]), frames[static_cast<std::size_t>(k)]) << k;
    }
}

// Hosts that load the plugin once per filter call f0r_init and f0r_deinit
// once per filter; instances keep the session alive after the last
// f0r_deinit; the session ends (global setdown, the frame freed) when the
// last of both goes, and the next one starts afresh.
TEST(PluginLifetime, TheSessionLastsWhileInitsOrInstancesHoldIt) {
    const std::vector<Frame> frames = Frames(2, 15);
    PluginLibrary lib;
    auto update = [&](f0r_instance_t instance, double time, const Frame& in) {
        Frame out(kFrameBytes);
        lib.update(instance, time, reinterpret_cast<const std::uint32_t*>(in.data()),
                   reinterpret_cast<std::uint32_t*>(out.data()));
        return out;
    };
    ASSERT_EQ(lib.init(), 1);
    ASSERT_EQ(lib.init(), 1);
    f0r_instance_t copy = lib.construct(kWidth, kHeight);
    f0r_instance_t paste = lib.construct(kWidth, kHeight);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(paste, nullptr);
    lib.SetText(copy, kInstance, "copy");
    lib.SetAmount(paste, kAccumulation, 1.0);
    update(paste, 0.0, frames[1]);
    update(copy, 0.04, frames[0]);
    lib.deinit();
    lib.deinit();
    lib.deinit();  // one too many: ignored
    // The copy instance still holds the session and its frame.
    EXPECT_EQ(update(paste, 0.04, frames[1]), frames[0]);
    lib.destruct(copy);
    lib.destruct(paste);
    // All gone: the next init starts the plugin again, and a new instance
    // renders (its first frame starting its trail from transparent black).
    ASSERT_EQ(lib.init(), 1);
    paste = lib.construct(kWidth, kHeight);
    ASSERT_NE(paste, nullptr);
    lib.SetAmount(paste, kAccumulation, 1.0);
    lib.SetText(paste, kClearTo, "transparent");
    EXPECT_EQ(update(paste, 0.0, frames[1]), Frame(kFrameBytes, 0));
    lib.destruct(paste);
    lib.deinit();
}

// frei0r allows calls for different instances from different threads at
// once; each thread here drives its own instances.
TEST_F(Plugin, InstancesOnSeveralThreadsAreSerialised) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::vector<f0r_instance_t> copies;
    std::vector<f0r_instance_t> pastes;
    for (int t = 0; t < kThreads; ++t) {
        copies.push_back(Make());
        pastes.push_back(Make());
        ASSERT_NE(copies.back(), nullptr);
        ASSERT_NE(pastes.back(), nullptr);
        lib_.SetText(copies.back(), kInstance, "copy");
    }
    const std::vector<Frame> frames = Frames(kThreads, 16);
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const auto i = static_cast<std::size_t>(t);
            const char* modes[] = {"screen", "add", "blend-classic", "luminosity"};
            for (int round = 0; round < kRounds; ++round) {
                lib_.SetText(pastes[i], kTransfer, modes[round % 4]);
                lib_.SetAmount(pastes[i], kAccumulation, 0.01 * round);
                Frame out(kFrameBytes);
                lib_.update(copies[i], 0.04 * (round + 1),
                            reinterpret_cast<const std::uint32_t*>(frames[i].data()),
                            reinterpret_cast<std::uint32_t*>(out.data()));
                wrong[i] += out != frames[i];
                lib_.update(pastes[i], 0.04 * (round + 1),
                            reinterpret_cast<const std::uint32_t*>(frames[i].data()),
                            reinterpret_cast<std::uint32_t*>(out.data()));
                wrong[i] += lib_.GetText(pastes[i], kTransfer) != modes[round % 4];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << t;
}

}  // namespace
