/*
 * Limits how many rendered frames await encoding by holding their futures in submission order.
 * When full, Submit waits for the oldest; Drain collects the rest.
 */
#include "vorlant/job/FrameWriter.h"

#include <algorithm>

namespace vorlant {

std::uint64_t EncodeBytes(int width, int height, bool deep) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(width, 0)) *
                                 static_cast<std::uint64_t>(std::max(height, 0));
    // Two copies of four channels: 1920x1080 deep takes 33,177,600 bytes.
    return 2 * pixels * 4 * (deep ? 2 : 1);
}

// With a limit of 0, Submit would read the front of an empty queue.
FrameWriter::FrameWriter(FrameSink& sink, WorkQueue& queue, std::size_t behind)
    : sink_(sink), queue_(queue), behind_(behind == 0 ? 1 : behind) {}

FrameWriter::~FrameWriter() { DrainQuietly(); }

void FrameWriter::Submit(std::int64_t k, SharedWorld frame) {
    while (queued_.size() >= behind_) {
        std::future<void> oldest = std::move(queued_.front());
        queued_.pop_front();
        oldest.get();
    }
    FrameSink* sink = &sink_;
    queued_.push_back(queue_.Submit<void>([sink, k, frame = std::move(frame)] {
        sink->WriteWorld(k, **frame);
    }));
}

void FrameWriter::Drain() {
    while (!queued_.empty()) {
        // Removed before get, so a job that throws is not collected twice.
        std::future<void> oldest = std::move(queued_.front());
        queued_.pop_front();
        oldest.get();
    }
}

void FrameWriter::DrainQuietly() {
    for (auto& job : queued_) {
        // Unlike get, wait does not rethrow.
        if (job.valid()) job.wait();
    }
    queued_.clear();
}

}  // namespace vorlant
