/*
 * Tracks which pixels the module's accumulation holds by swapping shared pointers instead of
 * copying pixels, and hands the holders of one session the same tracker.
 */
#include "frei0r/TrailBuffer.h"

#include "refhost/session/ControlValues.h"

namespace vorlant_frei0r {

void TrailBuffer::Wrote(SharedFrame frame, bool by_copy) {
    current_ = std::move(frame);
    if (by_copy && current_) ++copy_writes_;
}

PF_Err TrailBuffer::Restore(refhost::Session& session, const SharedFrame& frame) {
    // Cleared first, so a throw or a failed render below leaves the frame marked unknown.
    current_.reset();
    if (!copier_) {
        auto copier = session.NewInstance();
        refhost::SetPopup(session, *copier, "Instance", "copy");
        // Kept only once the popup is set, so after a throw above the next call starts afresh.
        copier_ = std::move(copier);
    }
    const PF_EffectWorld& source = **frame;
    if (scratch_->width != source.width || scratch_->height != source.height) {
        scratch_ = refhost::OwnedWorld(source.width, source.height, false);
    }
    // A Copy instance stores its input whatever the time; any time after 0.
    const PF_Err err = session.Render(*copier_, source, *scratch_, 1);
    if (err == PF_Err_NONE) current_ = frame;
    return err;
}

Buffers::Buffers(std::string module_path, refhost::TimeBase time, refhost::PixelSettings pixels)
    : pixels_(pixels), sessions_(std::move(module_path), time, pixels) {}

std::shared_ptr<TrailBuffer> Buffers::Trail(refhost::SharedSession& session) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Weak entries let the tracker go with its last holder; an expired one is filled anew for the
    // next.
    std::weak_ptr<TrailBuffer>& entry = trails_[&session];
    std::shared_ptr<TrailBuffer> trail = entry.lock();
    if (!trail) {
        trail = std::make_shared<TrailBuffer>();
        entry = trail;
    }
    return trail;
}

}  // namespace vorlant_frei0r
