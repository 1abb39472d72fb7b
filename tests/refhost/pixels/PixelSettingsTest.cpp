// Pixel settings of one thread's scope: they override the process-wide ones
// on that thread only, nest, and travel with the row bands an operation
// hands to the pool's workers, whose number they bound.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "refhost/pixels/KernelPath.h"
#include "refhost/pixels/PixelSettings.h"
#include "refhost/pixels/PixelThreads.h"

namespace refhost {
namespace {

using pixels::KernelPath;

// Large enough (rows x bytes) for the pool to split it across threads.
constexpr long kRows = 512;
constexpr std::size_t kRowBytes = 4096;

class PixelSettingsScopes : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        SetPixelThreads(1);
        pixels::SetKernelPath(KernelPath::kFastest);
    }
};

TEST_F(PixelSettingsScopes, OverrideTheProcessSettingsOnTheirThreadOnlyAndNest) {
    {
        const PixelSettingsScope outer(PixelSettings{3, KernelPath::kGeneral});
        EXPECT_EQ(PixelThreads(), 3);
        EXPECT_EQ(pixels::CurrentKernelPath(), KernelPath::kGeneral);
        EXPECT_FALSE(pixels::UseAvx2Kernels());
        {
            const PixelSettingsScope inner(PixelSettings{0, KernelPath::kFastest});
            EXPECT_EQ(PixelThreads(), HardwarePixelThreads());
            EXPECT_EQ(pixels::CurrentKernelPath(), KernelPath::kFastest);
        }
        EXPECT_EQ(PixelThreads(), 3);
        EXPECT_EQ(pixels::CurrentKernelPath(), KernelPath::kGeneral);

        PixelSettings elsewhere;
        std::thread other([&] { elsewhere = CurrentPixelSettings(); });
        other.join();
        EXPECT_EQ(elsewhere, (PixelSettings{1, KernelPath::kFastest}));

        // A process-wide change under a scope shows once the scope ends.
        SetPixelThreads(5);
        EXPECT_EQ(PixelThreads(), 3);
    }
    EXPECT_EQ(CurrentPixelSettings(), (PixelSettings{5, KernelPath::kFastest}));
}

// What each band saw, and on which thread it ran. Each thread's first band
// waits until `expected` threads have each taken one (or a generous time has
// passed, for a pool that would run fewer): then exactly as many threads as
// the settings allow ran bands, however loaded the machine is, and a pool
// that uses fewer or more shows it.
struct Bands {
    explicit Bands(std::size_t expected) : expected(expected) {}
    void Record(long first, long end) {
        std::unique_lock<std::mutex> lock(mutex);
        if (threads.insert(std::this_thread::get_id()).second) {
            arrived.notify_all();
            arrived.wait_for(lock, std::chrono::seconds(10), [&] { return threads.size() >= expected; });
        }
        seen.push_back(CurrentPixelSettings());
        rows += end - first;
    }
    const std::size_t expected;
    std::mutex mutex;
    std::condition_variable arrived;
    std::set<std::thread::id> threads;
    std::vector<PixelSettings> seen;
    long rows = 0;
};

TEST_F(PixelSettingsScopes, TravelWithTheBandsAndBoundTheThreadsThatRunThem) {
    const PixelSettings wide{6, KernelPath::kGeneral};
    const PixelSettings narrow{2, KernelPath::kGeneral};
    for (const PixelSettings& settings : {wide, narrow, wide}) {
        const PixelSettingsScope scope(settings);
        for (int call = 0; call < 5; ++call) {
            Bands bands(static_cast<std::size_t>(settings.threads));
            pixels::ForEachRowBand(kRows, kRowBytes,
                                   [&](long first, long end) { bands.Record(first, end); });
            EXPECT_EQ(bands.rows, kRows);
            EXPECT_EQ(bands.threads.size(), static_cast<std::size_t>(settings.threads))
                << "the bands ran on another number of threads than the settings give";
            for (const PixelSettings& seen : bands.seen) EXPECT_EQ(seen, settings);
        }
    }
    // The workers do not keep a scope's settings after its job.
    SetPixelThreads(6);
    Bands bands(6);
    pixels::ForEachRowBand(kRows, kRowBytes, [&](long first, long end) { bands.Record(first, end); });
    for (const PixelSettings& seen : bands.seen) {
        EXPECT_EQ(seen, (PixelSettings{6, KernelPath::kFastest}));
    }
}

}  // namespace
}  // namespace refhost
