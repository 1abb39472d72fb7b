#include "vorlant/run/Threads.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

namespace vorlant {

std::uint64_t DefaultMemoryBudget() {
    constexpr std::uint64_t kFloor = std::uint64_t{256} << 20;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::uint64_t{1} << 30;  // unknown: 1 GiB
    const std::uint64_t physical =
        static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    return std::max(kFloor, physical / 4);
}

ThreadPlan PlanThreads(std::optional<unsigned> requested,
                       std::optional<std::uint64_t> memory_budget) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    ThreadPlan plan;
    plan.io_workers = std::clamp(requested.value_or(cores), 1u, kMaxThreads);
    // Enough frames in flight to keep every worker busy while the render
    // thread works on one frame, and no more.
    plan.frames_wanted = plan.io_workers + 1;
    plan.memory_budget = memory_budget.value_or(DefaultMemoryBudget());
    // The workers already run one file each; OpenImageIO fanning out inside
    // each call would only oversubscribe the cores.
    plan.image_library = 1;
    // The host's operations on the render thread are the one sequential
    // step; splitting their rows lets the render keep up with the codecs.
    plan.pixel_threads = static_cast<int>(plan.io_workers);
    return plan;
}

std::size_t FramesInFlight(const ThreadPlan& plan, std::uint64_t frame_bytes,
                           std::size_t streams, bool serial) {
    const std::size_t wanted =
        serial ? std::min(plan.frames_wanted, kSerialFramesInFlight) : plan.frames_wanted;
    const std::uint64_t share = plan.memory_budget / std::max<std::size_t>(streams, 1);
    const std::uint64_t fit = frame_bytes == 0 ? wanted : share / frame_bytes;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(fit, 1, std::max<std::size_t>(wanted, 1)));
}

}  // namespace vorlant
