/*
 * Counts the users of one Session: the first Join creates it and the last Leave destroys it. Lock
 * hands out the held mutex together with a pointer to the session.
 */
#include "refhost/session/SharedSession.h"

#include <stdexcept>

namespace refhost {

SharedSession::SharedSession(std::string module_path, TimeBase time, PixelSettings pixels)
    : module_path_(std::move(module_path)), time_(time), pixels_(pixels) {}

SharedSession::~SharedSession() {
    std::lock_guard<std::mutex> lock(mutex_);
    session_.reset();
}

void SharedSession::Join() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!session_) {
        // If this throws, session_ stays null and users_ is unchanged, so a later Join tries
        // again.
        session_ = std::make_unique<Session>(module_path_, time_);
        session_->SetPixelSettings(pixels_);
    }
    ++users_;
}

void SharedSession::Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (users_ == 0) return;
    if (--users_ == 0) {
        session_.reset();
    }
}

SharedSession::Access SharedSession::Lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!session_) {
        throw std::logic_error(module_path_ + ": no session is running");
    }
    // Moving the lock keeps mutex_ held after the return, so Leave cannot destroy the session
    // while the Access lives.
    return Access(std::move(lock), session_.get());
}

void SharedSession::Abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    // release() gives up the pointer without running ~Session.
    static_cast<void>(session_.release());
    users_ = 0;
}

int SharedSession::Users() {
    std::lock_guard<std::mutex> lock(mutex_);
    return users_;
}

}  // namespace refhost
