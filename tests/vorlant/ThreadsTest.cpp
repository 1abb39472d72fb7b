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
        std::size_t frames;
    };
    const Case cases[] = {
        {4, 1024 * kMiB, 1 * kMiB, 2, 5},      // small frames: as many as keep 4 workers busy
        {64, 1024 * kMiB, 100 * kMiB, 2, 5},   // 512 MiB each: 5 frames, not 65
        {64, 1024 * kMiB, 100 * kMiB, 4, 2},   // four streams share it: 256 MiB each
        {4, 256 * kMiB, 4096 * kMiB, 2, 1},    // larger than the budget: still one
        {1, 1024 * kMiB, 0, 3, 2},             // nothing to count: the workers' need
    };
    for (const Case& c : cases) {
        const auto plan = PlanThreads(c.threads, c.budget);
        EXPECT_EQ(FramesInFlight(plan, c.frame_bytes, c.streams), c.frames)
            << c.threads << " threads, " << c.budget / kMiB << " MiB, frames of "
            << c.frame_bytes / kMiB << " MiB, " << c.streams << " streams";
    }
}

TEST(Threads, PlanTakesTheDefaultBudgetUnlessGivenOne) {
    const std::uint64_t budget = vorlant::DefaultMemoryBudget();
    EXPECT_GE(budget, 256 * kMiB);
    EXPECT_EQ(PlanThreads(2).memory_budget, budget);
    EXPECT_EQ(PlanThreads(2, 300 * kMiB).memory_budget, 300 * kMiB);
}

}  // namespace
