// How many threads the tool uses, decided in one place. --threads N sizes
// the pool of I/O workers that decode frames ahead of the render and encode
// them behind it, and the number of threads the reference host splits each
// pixel operation's rows across. Frames are rendered one at a time, in
// order, and every operation writes the same bytes whatever its thread
// count, so the result never depends on these numbers.
#ifndef VORLANT_TOOL_RENDER_THREADS_H
#define VORLANT_TOOL_RENDER_THREADS_H

#include <cstddef>
#include <optional>

namespace vorlant {

struct ThreadPlan {
    unsigned io_workers = 1;       // image decoding and encoding
    std::size_t frames_ahead = 2;  // per layer: frames decoded ahead of the render
    std::size_t frames_behind = 2; // frames waiting to be encoded
    int image_library = 1;         // OpenImageIO's own threads per call
    int pixel_threads = 1;         // rows of one host pixel operation
};

// The plan for --threads N (nothing: one worker per core). Frames in flight
// are bounded by the plan, so memory does not grow with the clip's length.
ThreadPlan PlanThreads(std::optional<unsigned> requested);

// The largest --threads accepted.
inline constexpr unsigned kMaxThreads = 256;

}  // namespace vorlant

#endif
