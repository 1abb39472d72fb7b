// A layer's frames, decoded ahead of the render on worker threads and
// handed over in order. At most `ahead` frames are in flight (queued,
// decoding or decoded and not yet taken), so memory stays bounded whatever
// the clip's length; the caller sizes `ahead` from DecodeBytes and the
// memory budget (Threads.h). While it lives, the host's block cache keeps
// room for that many frames and a few the render holds, so a frame the
// render lets go of gives its memory to the next one decoded.
//
// A still source is decoded once, and layers whose stills are one file (at
// one depth) share one decoded copy while any of them lives. Decodes of
// stills in flight together take at most the memory budget: one that would
// go over it waits for the others to finish (one always runs).
#ifndef VORLANT_TOOL_JOB_LAYER_FRAMES_H
#define VORLANT_TOOL_JOB_LAYER_FRAMES_H

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>

#include "refhost/world/BlockCache.h"
#include "refhost/world/World.h"
#include "vorlant/io/FrameSource.h"
#include "vorlant/run/Threads.h"
#include "vorlant/run/WorkQueue.h"

namespace vorlant {

using SharedWorld = std::shared_ptr<const refhost::OwnedWorld>;

class LayerFrames {
public:
    // Frames first to last of source, converted to worlds of the given
    // depth. The source and the queue must outlive this object. Frames of a
    // source that is not RandomAccess() must be queued on a one-thread queue.
    // memory_budget bounds the decodes of stills in flight together.
    LayerFrames(FrameSource& source, WorkQueue& queue, bool deep, std::int64_t first,
                std::int64_t last, std::size_t ahead,
                std::uint64_t memory_budget = DefaultMemoryBudget());
    // Waits for the jobs still running.
    ~LayerFrames();
    LayerFrames(const LayerFrames&) = delete;
    LayerFrames& operator=(const LayerFrames&) = delete;

    // Frame k, the next one in order. Rethrows what decoding it threw.
    SharedWorld Take(std::int64_t k);

    struct StillFrame;  // a still's decoded frame, shared by its layers

private:
    void StartStill(std::uint64_t memory_budget);
    void Refill();

    FrameSource& source_;
    WorkQueue& queue_;
    bool deep_;
    std::int64_t next_to_queue_;
    std::int64_t next_to_take_;
    std::int64_t last_;
    std::size_t ahead_;
    bool still_;
    std::shared_ptr<StillFrame> still_frame_;  // shared with the layers of the same still
    bool submitted_still_ = false;             // this object started its decode
    std::optional<refhost::world::BlockReservation> reserved_;  // room for the frames in flight
    std::deque<std::future<SharedWorld>> queued_;
};

// The memory one frame of source takes while it is decoded into a world of
// the given depth: the file's samples (counted as 4 channels; a half or float
// file's also as the floats of the part being read) and the world.
std::uint64_t DecodeBytes(const SourceInfo& info, bool deep);

// Decodes one frame of source into a world of the given depth. Throws
// InputError.
SharedWorld DecodeFrame(FrameSource& source, std::int64_t k, bool deep);

}  // namespace vorlant

#endif
