// Progress of a long render on stderr, when stderr is a terminal: frames
// done, frames per second and time left, on one line redrawn at most a few
// times a second and cleared at the end.
#ifndef VORLANT_TOOL_RENDER_PROGRESS_H
#define VORLANT_TOOL_RENDER_PROGRESS_H

#include <chrono>
#include <cstdint>

namespace vorlant {

class Progress {
public:
    // total: frames the render will go through (pre-roll included).
    Progress(std::int64_t total, bool enabled);
    ~Progress();
    void Done(std::int64_t frames);  // frames finished so far
    void Clear();

private:
    using Clock = std::chrono::steady_clock;
    std::int64_t total_;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point start_;
    Clock::time_point last_;
};

}  // namespace vorlant

#endif
