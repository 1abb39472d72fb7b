/*
 * Builds the grid of sizes, depths and thread counts that cases are registered at, and wraps each
 * case body so that it runs at its own thread count. CaseName puts the thread count last, so the
 * same operation on one thread and on all of them gets two names.
 */
#include "bench/Registry.h"

#include <utility>

#include "refhost/pixels/PixelThreads.h"

namespace bench {

std::vector<FrameSize> SizesOf(bool deep) {
    return {FrameSize{1920, 1080, deep}, FrameSize{3840, 2160, deep}};
}

std::vector<FrameSize> AllSizes() {
    std::vector<FrameSize> sizes = SizesOf(false);
    for (const FrameSize& size : SizesOf(true)) sizes.push_back(size);
    return sizes;
}

std::vector<int> ThreadCounts() {
    const int all = refhost::HardwarePixelThreads();
    // With one hardware thread the list is {1}, not {1, 1}, so no case is registered twice.
    return all > 1 ? std::vector<int>{1, all} : std::vector<int>{1};
}

std::string CaseName(const std::string& group, const std::string& operation,
                     const FrameSize& size, int threads) {
    return group + "/" + operation + "/" + size.Name() + "/" + std::to_string(threads);
}

void Register(const std::string& name, int threads,
              std::function<void(benchmark::State&)> body) {
    // The lambda owns body and threads, because the benchmark runs after Register has returned.
    benchmark::RegisterBenchmark(name.c_str(),
                                 [threads, body = std::move(body)](benchmark::State& state) {
                                     refhost::SetPixelThreads(threads);
                                     body(state);
                                     refhost::SetPixelThreads(1);
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
