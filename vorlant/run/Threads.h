// How many threads the tool uses and how much memory its frames in flight
// may take, decided in one place. --threads N sizes the pool of I/O workers
// that decode frames ahead of the render and encode them behind it, and the
// number of threads the reference host splits each pixel operation's rows
// across. Frames are rendered one at a time, in order, and every operation
// writes the same bytes whatever its thread count, so the result never
// depends on these numbers.
#ifndef VORLANT_TOOL_RUN_THREADS_H
#define VORLANT_TOOL_RUN_THREADS_H

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vorlant {

struct ThreadPlan {
    unsigned io_workers = 1;    // image decoding and encoding
    // Per stream (each layer's decoding, the encoding): enough frames in
    // flight to keep every worker busy while the render works on one.
    std::size_t frames_wanted = 2;
    // Bytes that all frames in flight, both ways together, may take.
    std::uint64_t memory_budget = std::uint64_t{1} << 30;
    int image_library = 1;      // OpenImageIO's own threads per call
    int pixel_threads = 1;      // rows of one host pixel operation
};

// The budget when none is given: a quarter of the machine's physical memory
// (at least 256 MiB), which leaves the rest to the frames the render itself
// holds (each layer's current frame, the composite, the module's
// accumulation frame), to the codecs and to other programs.
std::uint64_t DefaultMemoryBudget();

// The plan for --threads N (nothing: one worker per core) within a memory
// budget (nothing: DefaultMemoryBudget()).
ThreadPlan PlanThreads(std::optional<unsigned> requested,
                       std::optional<std::uint64_t> memory_budget = std::nullopt);

// Most frames in flight for a stream one worker serves in order: a video
// decoder or encoder, whose codec keeps its own frames in flight on its own
// threads. A few absorb the codec's jitter; more only take memory (a
// 2160p frame is 33 MB) and the page faults of touching it.
inline constexpr std::size_t kSerialFramesInFlight = 4;

// How many frames of frame_bytes each one stream may hold in flight when
// `streams` streams share the plan's budget equally: at most frames_wanted
// (kSerialFramesInFlight for a serial stream), at least 1 (so the render
// always progresses, one frame decoding ahead and one encoding behind,
// however large a frame is).
std::size_t FramesInFlight(const ThreadPlan& plan, std::uint64_t frame_bytes,
                           std::size_t streams, bool serial = false);

// The largest --threads accepted.
inline constexpr unsigned kMaxThreads = 256;

}  // namespace vorlant

#endif
