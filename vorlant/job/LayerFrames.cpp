#include "vorlant/job/LayerFrames.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "vorlant/io/OutputFiles.h"

namespace vorlant {

// One still's decoded frame, shared by the layers that show it.
struct LayerFrames::StillFrame {
    std::shared_future<SharedWorld> frame;
};

namespace {

// The stills being shown, by file and depth; an entry expires with the last
// layer that holds it.
struct StillKey {
    FileId file;
    bool deep;
    bool operator<(const StillKey& other) const {
        return std::tie(file.device, file.inode, deep) <
               std::tie(other.file.device, other.file.inode, other.deep);
    }
};

std::mutex stills_mutex;
std::map<StillKey, std::weak_ptr<LayerFrames::StillFrame>>& Stills() {
    static std::map<StillKey, std::weak_ptr<LayerFrames::StillFrame>> stills;
    return stills;
}

// The bytes the decodes of stills in flight take together.
class StillDecodes {
public:
    // Waits until bytes more fit in budget, or nothing else is decoding.
    void Acquire(std::uint64_t bytes, std::uint64_t budget) {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [&] { return in_use_ == 0 || in_use_ + bytes <= budget; });
        in_use_ += bytes;
    }
    void Release(std::uint64_t bytes) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            in_use_ -= bytes;
        }
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::uint64_t in_use_ = 0;
};

StillDecodes still_decodes;

SharedWorld DecodeStill(FrameSource& source, bool deep, std::uint64_t budget) {
    const std::uint64_t bytes = DecodeBytes(source.info(), deep);
    still_decodes.Acquire(bytes, budget);
    try {
        SharedWorld world = DecodeFrame(source, 0, deep);
        still_decodes.Release(bytes);
        return world;
    } catch (...) {
        still_decodes.Release(bytes);
        throw;
    }
}

}  // namespace

std::uint64_t DecodeBytes(const SourceInfo& info, bool deep) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(info.width, 0)) *
                                 static_cast<std::uint64_t>(std::max(info.height, 0));
    // A half or float file passes through floats a part at a time: 16 MiB
    // or 256 rows, whichever is more (ImageCodecs.cpp).
    const std::uint64_t row = static_cast<std::uint64_t>(std::max(info.width, 0)) * 4 * 4;
    const std::uint64_t floats = std::min(pixels * 4 * 4, std::max<std::uint64_t>(16 << 20, 256 * row));
    return pixels * 4 * (info.deep ? 2 : 1) + pixels * 4 * (deep ? 2 : 1) +
           (info.floating ? floats : 0);
}

SharedWorld DecodeFrame(FrameSource& source, std::int64_t k, bool deep) {
    const SourceInfo& info = source.info();
    // ReadWorld writes every pixel, so a reused block need not be cleared.
    auto world = std::make_shared<refhost::OwnedWorld>(info.width, info.height, deep,
                                                       refhost::Contents::kForOverwrite);
    source.ReadWorld(k, **world);
    return world;
}

LayerFrames::LayerFrames(FrameSource& source, WorkQueue& queue, bool deep, std::int64_t first,
                         std::int64_t last, std::size_t ahead, std::uint64_t memory_budget)
    : source_(source),
      queue_(queue),
      deep_(deep),
      next_to_queue_(first),
      next_to_take_(first),
      last_(last),
      ahead_(ahead == 0 ? 1 : ahead),
      still_(!source.info().frames.has_value()) {
    source_.SetWorkingDepth(deep);
    if (still_) {
        StartStill(memory_budget);
        return;
    }
    // Enough for the frames in flight and the few the render still holds.
    const std::size_t kept = ahead_ + 4;
    reserved_.emplace(kept, kept * refhost::WorldBytes(source.info().width,
                                                       source.info().height, deep));
    Refill();
}

void LayerFrames::StartStill(std::uint64_t memory_budget) {
    const std::vector<FileId> files = source_.Files(0, 0);
    std::unique_lock<std::mutex> lock(stills_mutex, std::defer_lock);
    std::weak_ptr<StillFrame>* entry = nullptr;
    if (files.size() == 1) {
        lock.lock();
        entry = &Stills()[StillKey{files.front(), deep_}];
        still_frame_ = entry->lock();
        if (still_frame_) return;  // decoded, or decoding, for another layer
    }
    still_frame_ = std::make_shared<StillFrame>();
    FrameSource* source = &source_;
    const bool deep = deep_;
    std::future<SharedWorld> job = queue_.Submit<SharedWorld>(
        [source, deep, memory_budget] { return DecodeStill(*source, deep, memory_budget); });
    still_frame_->frame = job.share();
    submitted_still_ = true;
    if (entry != nullptr) *entry = still_frame_;
}

LayerFrames::~LayerFrames() {
    for (auto& job : queued_) {
        if (job.valid()) job.wait();
    }
    // The decode this object started reads its source.
    if (submitted_still_ && still_frame_->frame.valid()) still_frame_->frame.wait();
    if (!still_frame_) return;
    still_frame_.reset();
    const std::lock_guard<std::mutex> lock(stills_mutex);
    std::erase_if(Stills(), [](const auto& entry) { return entry.second.expired(); });
}

void LayerFrames::Refill() {
    if (still_) return;
    while (queued_.size() < ahead_ && next_to_queue_ <= last_) {
        FrameSource* source = &source_;
        const bool deep = deep_;
        const std::int64_t k = next_to_queue_++;
        queued_.push_back(queue_.Submit<SharedWorld>(
            [source, k, deep] { return DecodeFrame(*source, k, deep); }));
    }
}

SharedWorld LayerFrames::Take(std::int64_t k) {
    if (k != next_to_take_ || k > last_) {
        throw std::logic_error("layer frames taken out of order");
    }
    ++next_to_take_;
    if (still_) return still_frame_->frame.get();
    std::future<SharedWorld> job = std::move(queued_.front());
    queued_.pop_front();
    SharedWorld frame = job.get();
    Refill();
    return frame;
}

}  // namespace vorlant
