/*
 * Looks a session up by buffer name and creates it on a miss, so the module is loaded in the order
 * the names are first asked for.
 */
#include "vorlant/job/TrailBuffers.h"

#include <utility>

namespace vorlant {

TrailBuffers::TrailBuffers(std::string module_path, refhost::TimeBase time,
                           refhost::PixelSettings pixels)
    : module_path_(std::move(module_path)), time_(time), pixels_(pixels) {}

refhost::Session& TrailBuffers::Get(const std::string& name) {
    for (Buffer& buffer : buffers_) {
        if (buffer.name == name) return *buffer.session;
    }
    auto session = std::make_unique<refhost::Session>(module_path_, time_);
    session->SetPixelSettings(pixels_);
    // Added only once built and configured, so a throwing constructor leaves no entry; held by
    // pointer, so references already handed out survive the vector's growth.
    buffers_.push_back(Buffer{name, std::move(session)});
    return *buffers_.back().session;
}

refhost::Session& TrailBuffers::First() {
    return buffers_.empty() ? Get(std::string()) : *buffers_.front().session;
}

}  // namespace vorlant
