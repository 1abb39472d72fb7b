// Progress of a long render on stderr, when stderr is a terminal: frames
// done, frames per second and time left, on one line redrawn at most a few
// times a second and cleared at the end. The pre-roll (frames rendered
// before the range, not written) is counted on its own, so the count of the
// range starts at its first frame.
#ifndef VORLANT_TOOL_RUN_PROGRESS_H
#define VORLANT_TOOL_RUN_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace vorlant {

class Progress {
public:
    // preroll: frames rendered before the range; frames: frames of the range.
    Progress(std::int64_t preroll, std::int64_t frames, bool enabled);
    ~Progress();
    // done: frames finished so far, pre-roll included.
    void Done(std::int64_t done);
    // Clears the line and waits until it has reached the terminal, so that
    // whatever is printed next (on stdout too) starts on a clean line.
    void Clear();

    // The line shown after `done` frames in `seconds`:
    // "pre-roll 3/10 (not written), ..." then "frame 4/20, 31.0 fps, 0:01 left".
    static std::string Line(std::int64_t preroll, std::int64_t frames, std::int64_t done,
                            double seconds);

private:
    using Clock = std::chrono::steady_clock;
    std::int64_t preroll_;
    std::int64_t frames_;
    bool enabled_;
    bool shown_ = false;
    int width_ = 0;  // of the longest line shown
    Clock::time_point start_;
    Clock::time_point last_;
};

}  // namespace vorlant

#endif
