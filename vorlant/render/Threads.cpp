#include "vorlant/render/Threads.h"

#include <algorithm>
#include <thread>

namespace vorlant {

ThreadPlan PlanThreads(std::optional<unsigned> requested) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    ThreadPlan plan;
    plan.io_workers = std::clamp(requested.value_or(cores), 1u, kMaxThreads);
    // Enough frames in flight to keep every worker busy while the render
    // thread works on one frame, and no more.
    plan.frames_ahead = plan.io_workers + 1;
    plan.frames_behind = plan.io_workers + 1;
    // The workers already run one file each; OpenImageIO fanning out inside
    // each call would only oversubscribe the cores.
    plan.image_library = 1;
    // The host's operations on the render thread are the one sequential
    // step; splitting their rows lets the render keep up with the codecs.
    plan.pixel_threads = static_cast<int>(plan.io_workers);
    return plan;
}

}  // namespace vorlant
