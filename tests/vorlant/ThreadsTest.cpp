// Frames in flight are bounded by the memory budget, shared equally by the
// streams, whatever --threads is, and never below one frame per stream.
#include <gtest/gtest.h>

#include "vorlant/run/Threads.h"

namespace {

using vorlant::FramesInFlight;
using vorlant::PlanThreads;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(Threads, FramesInFlightFollowTheBudget) {
    struct Case {
        unsigned threads;
        std::uint64_t budget;
        std::uint64_t frame_bytes;
        std::size_t streams;
        bool serial;
        std::size_t frames;
    };
    const Case cases[] = {
        {4, 1024 * kMiB, 1 * kMiB, 2, false, 5},     // small frames: as many as keep 4 workers busy
        {64, 1024 * kMiB, 100 * kMiB, 2, false, 5},  // 512 MiB each: 5 frames, not 65
        {64, 1024 * kMiB, 100 * kMiB, 4, false, 2},  // four streams share it: 256 MiB each
        {4, 256 * kMiB, 4096 * kMiB, 2, false, 1},   // larger than the budget: still one
        {1, 1024 * kMiB, 0, 3, false, 2},            // nothing to count: the workers' need
        // One worker in order (a video codec): a few frames, whatever the budget.
        {16, 8192 * kMiB, 33 * kMiB, 2, true, vorlant::kSerialFramesInFlight},
        {2, 8192 * kMiB, 33 * kMiB, 2, true, 3},     // fewer still when 2 workers want 3
        {16, 256 * kMiB, 100 * kMiB, 2, true, 1},    // and the budget still bounds them
    };
    for (const Case& c : cases) {
        const auto plan = PlanThreads(c.threads, c.budget);
        EXPECT_EQ(FramesInFlight(plan, c.frame_bytes, c.streams, c.serial), c.frames)
            << c.threads << " threads, " << c.budget / kMiB << " MiB, frames of "
            << c.frame_bytes / kMiB << " MiB, " << c.streams << " streams"
            << (c.serial ? ", serial" : "");
    }
}

TEST(Threads, PlanTakesTheDefaultBudgetUnlessGivenOne) {
    const std::uint64_t budget = vorlant::DefaultMemoryBudget();
    EXPECT_GE(budget, 256 * kMiB);
    EXPECT_EQ(PlanThreads(2).memory_budget, budget);
    EXPECT_EQ(PlanThreads(2, 300 * kMiB).memory_budget, 300 * kMiB);
}

}  // namespace
