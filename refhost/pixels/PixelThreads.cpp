// A small pool of worker threads for the pixel operations: one job at a time,
// split into row bands that the workers and the caller take in turn.
#include "refhost/pixels/PixelThreads.h"

#include "refhost/pixels/PixelSettings.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace refhost {
namespace {

// Below this many bytes an operation runs on the caller: waking the workers
// costs more than the rows take.
constexpr std::size_t kMinParallelBytes = std::size_t{128} << 10;

// Bands per thread: a few, so that a thread slowed by something else does
// not hold up the rest for long.
constexpr long kBandsPerThread = 4;

// One operation's rows. Lives on the caller's stack for the whole job.
// seats is how many workers may join it (its thread count less the
// caller); settings are the caller's, for the bands run on workers.
struct Job {
    const std::function<void(long, long)>* band;
    long rows;
    long band_rows;
    long bands;
    PixelSettings settings;
    std::atomic<int> seats;
    std::atomic<long> next{0};
};

void Work(Job& job) {
    for (long b = job.next.fetch_add(1); b < job.bands; b = job.next.fetch_add(1)) {
        const long first = b * job.band_rows;
        (*job.band)(first, std::min(job.rows, first + job.band_rows));
    }
}

class Pool {
public:
    static Pool& Get() {
        static Pool pool;
        return pool;
    }

    ~Pool() {
        std::lock_guard<std::mutex> submit(submit_);
        StopWorkers();
    }

    // Runs the job on the caller and up to job.seats workers, starting
    // workers until there are that many. False (nothing run) when another
    // job holds the pool.
    bool TryRun(Job& job) {
        std::unique_lock<std::mutex> submit(submit_, std::try_to_lock);
        if (!submit.owns_lock()) {
            return false;
        }
        // A worker started now counts the job about to be posted as new
        // even when it first waits after the post: it takes the generation
        // before it as the one it has seen.
        std::uint64_t before = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            before = generation_;
        }
        while (workers_.size() < static_cast<std::size_t>(job.seats.load())) {
            workers_.emplace_back([this, before] { WorkerLoop(before); });
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            ++generation_;
        }
        wake_.notify_all();
        Work(job);
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = nullptr;  // no worker picks it up from now on
        idle_.wait(lock, [this] { return active_ == 0; });
        return true;
    }

private:
    Pool() = default;

    void WorkerLoop(std::uint64_t seen) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || (job_ != nullptr && generation_ != seen); });
            if (stop_) {
                return;
            }
            seen = generation_;
            Job* job = job_;
            if (job->seats.fetch_sub(1) <= 0) {
                continue;  // the job has all the threads it asked for
            }
            ++active_;
            lock.unlock();
            {
                const PixelSettingsScope callers(job->settings);
                Work(*job);
            }
            lock.lock();
            if (--active_ == 0) {
                idle_.notify_all();
            }
        }
    }

    // With submit_ held.
    void StopWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
        workers_.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
    }

    std::mutex submit_;  // held by the job running, or by a change of size
    std::mutex mutex_;   // guards the fields below
    std::condition_variable wake_;
    std::condition_variable idle_;
    Job* job_ = nullptr;
    std::uint64_t generation_ = 0;
    int active_ = 0;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace

int HardwarePixelThreads() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : static_cast<int>(std::min<unsigned>(hardware, kMaxPixelThreads));
}

}  // namespace refhost

namespace refhost::pixels {

void ForEachRowBand(long rows, std::size_t row_bytes,
                    const std::function<void(long first, long end)>& band) {
    if (rows <= 0) {
        return;
    }
    const PixelSettings settings = CurrentPixelSettings();
    const long threads = settings.threads;
    const bool large =
        static_cast<std::size_t>(rows) >= kMinParallelBytes / std::max<std::size_t>(row_bytes, 1);
    if (threads > 1 && rows > 1 && large) {
        const long band_rows = (rows + threads * kBandsPerThread - 1) / (threads * kBandsPerThread);
        Job job{&band, rows, band_rows, (rows + band_rows - 1) / band_rows, settings,
                static_cast<int>(threads - 1)};
        if (Pool::Get().TryRun(job)) {
            return;
        }
    }
    band(0, rows);
}

}  // namespace refhost::pixels
