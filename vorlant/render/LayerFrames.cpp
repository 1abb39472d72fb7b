/*
 * Keeps a layer's decoded frames ready ahead of the render: Refill submits decode jobs up to a
 * limit, and Take waits for the oldest one and tops the queue up again. Jobs are stored in frame
 * order, so the front is the next frame whichever job finishes first. A still is decoded once and
 * the same world is handed out for every frame.
 */
#include "vorlant/render/LayerFrames.h"

#include <algorithm>
#include <stdexcept>

namespace vorlant {

std::uint64_t DecodeBytes(const SourceInfo& info, bool deep) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(info.width, 0)) *
                                 static_cast<std::uint64_t>(std::max(info.height, 0));
    // A half or float file passes through a buffer of floats first.
    return pixels * 4 * (info.deep ? 2 : 1) + pixels * 4 * (deep ? 2 : 1) +
           (info.floating ? pixels * 4 * 4 : 0);
}

SharedWorld DecodeFrame(FrameSource& source, std::int64_t k, bool deep, WorldPool* pool) {
    const SourceInfo& info = source.info();
    std::shared_ptr<refhost::OwnedWorld> world =
        pool != nullptr ? pool->Take()
                        : std::make_shared<refhost::OwnedWorld>(info.width, info.height, deep);
    // A pooled world still holds an earlier frame, so the source has to write every pixel.
    source.ReadWorld(k, **world);
    return world;
}

LayerFrames::LayerFrames(FrameSource& source, WorkQueue& queue, bool deep, std::int64_t first,
                         std::int64_t last, std::size_t ahead)
    : source_(source),
      queue_(queue),
      deep_(deep),
      next_to_queue_(first),
      next_to_take_(first),
      last_(last),
      ahead_(ahead == 0 ? 1 : ahead),
      still_(!source.info().frames.has_value()) {
    // Must come before Refill, which may set a worker reading the source at once.
    source_.SetWorkingDepth(deep);
    // Enough for the frames in flight and the few the render still holds.
    if (!still_) pool_ = WorldPool::Make(source.info().width, source.info().height, deep, ahead_ + 4);
    Refill();
}

LayerFrames::~LayerFrames() {
    // The jobs hold bare pointers to the source and the pool, so none may outlive this object.
    for (auto& job : queued_) {
        if (job.valid()) job.wait();
    }
}

void LayerFrames::Refill() {
    if (still_) {
        if (!still_frame_ && queued_.empty()) {
            FrameSource* source = &source_;
            const bool deep = deep_;
            queued_.push_back(queue_.Submit<SharedWorld>(
                [source, deep] { return DecodeFrame(*source, 0, deep); }));
        }
        return;
    }
    // With ahead 3 and frames 0 to 4, frames 0, 1 and 2 are queued at first, taking 0 queues 3,
    // taking 1 queues 4, and later takes only drain.
    while (queued_.size() < ahead_ && next_to_queue_ <= last_) {
        FrameSource* source = &source_;
        const bool deep = deep_;
        const std::int64_t k = next_to_queue_++;
        WorldPool* pool = pool_.get();
        queued_.push_back(queue_.Submit<SharedWorld>(
            [source, k, deep, pool] { return DecodeFrame(*source, k, deep, pool); }));
    }
}

SharedWorld LayerFrames::Take(std::int64_t k) {
    if (k != next_to_take_ || k > last_) {
        throw std::logic_error("layer frames taken out of order");
    }
    ++next_to_take_;
    if (still_) {
        if (!still_frame_) {
            still_frame_ = queued_.front().get();
            queued_.pop_front();
        }
        return still_frame_;
    }
    std::future<SharedWorld> job = std::move(queued_.front());
    queued_.pop_front();
    // A decoding error is rethrown here, on the render's thread, before anything more is queued.
    SharedWorld frame = job.get();
    Refill();
    return frame;
}

}  // namespace vorlant
