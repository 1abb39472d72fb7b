/*
 * Maps buffer names to SharedSession objects, made on first request and kept in the map; mutex_
 * guards the map, while each session has its own lock.
 */
#include "refhost/session/SharedSessions.h"

namespace refhost {

SharedSessions::SharedSessions(std::string module_path, TimeBase time, PixelSettings pixels)
    : module_path_(std::move(module_path)), time_(time), pixels_(pixels) {}

SharedSession& SharedSessions::Buffer(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new name gets a null pointer here, filled by the next line.
    std::unique_ptr<SharedSession>& buffer = buffers_[name];
    if (!buffer) buffer = std::make_unique<SharedSession>(module_path_, time_, pixels_);
    return *buffer;
}

void SharedSessions::Abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [name, buffer] : buffers_) buffer->Abandon();
}

}  // namespace refhost
