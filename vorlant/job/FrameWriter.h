// Rendered frames encoded behind the render on worker threads. At most
// `behind` frames wait or are being encoded; Submit blocks until there is
// room. The caller sizes `behind` from EncodeBytes and the memory budget
// (Threads.h). Encoding errors surface at the next Submit or at Drain.
#ifndef VORLANT_TOOL_JOB_FRAME_WRITER_H
#define VORLANT_TOOL_JOB_FRAME_WRITER_H

#include <cstdint>
#include <deque>
#include <future>

#include "vorlant/io/FrameSink.h"
#include "vorlant/job/LayerFrames.h"
#include "vorlant/run/WorkQueue.h"

namespace vorlant {

// The memory one rendered frame takes until it is encoded: the world and its
// samples (image writers work from samples; a video encoder reads the world
// and its own pictures are its library's).
std::uint64_t EncodeBytes(int width, int height, bool deep);

class FrameWriter {
public:
    // sink and queue must outlive this object. A sink that is not
    // RandomAccess() needs a one-thread queue, which keeps frames in order.
    FrameWriter(FrameSink& sink, WorkQueue& queue, std::size_t behind);
    // Waits for the jobs still running, ignoring their errors.
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Queues frame k. Rethrows an earlier frame's encoding error.
    void Submit(std::int64_t k, SharedWorld frame);

    // Waits until every queued frame is written; rethrows the first error.
    void Drain();

    // Waits for every queued frame, ignoring errors (for the failure path:
    // frames already rendered still end up complete or not at all).
    void DrainQuietly();

private:
    FrameSink& sink_;
    WorkQueue& queue_;
    std::size_t behind_;
    std::deque<std::future<void>> queued_;
};

}  // namespace vorlant

#endif
