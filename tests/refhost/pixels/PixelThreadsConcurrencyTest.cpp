// The pixel thread pool with several callers at once: a call that finds the
// pool busy runs all of its rows on its own thread, and every call covers
// each of its rows exactly once, whichever threads ran them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "refhost/pixels/PixelThreads.h"

namespace refhost {
namespace {

// Large enough (rows x bytes) for the pool to split it across threads.
constexpr long kRows = 512;
constexpr std::size_t kRowBytes = 4096;

class PixelThreadsConcurrency : public ::testing::Test {
protected:
    void SetUp() override { SetPixelThreads(4); }
    void TearDown() override { SetPixelThreads(1); }
};

// How often each row was visited, and by which threads.
struct Coverage {
    explicit Coverage(long rows) : visits(static_cast<std::size_t>(rows)) {}
    void Visit(long first, long end) {
        for (long r = first; r < end; ++r) visits[static_cast<std::size_t>(r)].fetch_add(1);
    }
    bool EachRowOnce() const {
        for (const auto& v : visits)
            if (v.load() != 1) return false;
        return true;
    }
    std::vector<std::atomic<int>> visits;
};

TEST_F(PixelThreadsConcurrency, ACallFindingThePoolBusyRunsOnItsOwnThread) {
    std::mutex mutex;
    std::condition_variable changed;
    bool first_inside = false;  // the first call holds the pool, inside a band
    bool second_done = false;

    Coverage first_rows(kRows);
    std::atomic<bool> held{false};
    std::thread first([&] {
        pixels::ForEachRowBand(kRows, kRowBytes, [&](long begin, long end) {
            if (!held.exchange(true)) {
                // Keep the pool busy until the second call has finished.
                std::unique_lock<std::mutex> lock(mutex);
                first_inside = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return second_done; });
            }
            first_rows.Visit(begin, end);
        });
    });

    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return first_inside; }));
    }
    Coverage second_rows(kRows);
    std::atomic<int> bands_elsewhere{0};
    const std::thread::id me = std::this_thread::get_id();
    const auto started = std::chrono::steady_clock::now();
    pixels::ForEachRowBand(kRows, kRowBytes, [&](long begin, long end) {
        if (std::this_thread::get_id() != me) bands_elsewhere.fetch_add(1);
        second_rows.Visit(begin, end);
    });
    const auto waited = std::chrono::steady_clock::now() - started;
    {
        std::lock_guard<std::mutex> lock(mutex);
        second_done = true;
    }
    changed.notify_all();
    first.join();

    EXPECT_TRUE(second_rows.EachRowOnce()) << "the busy pool's caller left rows undone";
    EXPECT_EQ(bands_elsewhere.load(), 0) << "the busy pool's caller handed rows to the pool";
    EXPECT_LT(waited, std::chrono::seconds(20)) << "the caller waited for the busy pool";
    EXPECT_TRUE(first_rows.EachRowOnce());
}

TEST_F(PixelThreadsConcurrency, ManyCallersEachCoverTheirRowsOnce) {
    constexpr int kCallers = 6;
    constexpr int kCallsEach = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int n = 0; n < kCallsEach; ++n) {
                // Sizes on both sides of the split threshold.
                const long rows = (n + c) % 3 == 0 ? 7 : kRows + n % 5;
                Coverage rows_seen(rows);
                pixels::ForEachRowBand(rows, kRowBytes,
                                       [&](long begin, long end) { rows_seen.Visit(begin, end); });
                if (!rows_seen.EachRowOnce()) failures.fetch_add(1);
            }
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(failures.load(), 0) << "calls whose rows were not each covered once";
}

}  // namespace
}  // namespace refhost
