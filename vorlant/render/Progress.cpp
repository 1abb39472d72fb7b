/*
 * Redraws a single stderr line by starting each print with a carriage return. The rate is the
 * average since construction, and Clear does nothing unless a line is showing, so repeated calls
 * are harmless.
 */
#include "vorlant/render/Progress.h"

#include <cstdio>

namespace vorlant {

Progress::Progress(std::int64_t total, bool enabled)
    : total_(total), enabled_(enabled), start_(Clock::now()), last_(start_) {}

Progress::~Progress() { Clear(); }

void Progress::Done(std::int64_t frames) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    // The last frame passes the time limit, so the line reaches its total.
    if (frames < total_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
    const double left = fps > 0 ? static_cast<double>(total_ - frames) / fps : 0.0;
    // Rounded to whole seconds: 40 of 340 frames in 10 s is 4 fps, leaving 75 s, shown as 1:15.
    const long whole = static_cast<long>(left + 0.5);
    std::fprintf(stderr, "\rvorlant: frame %lld/%lld, %.1f fps, %ld:%02ld left   ",
                 static_cast<long long>(frames), static_cast<long long>(total_), fps, whole / 60,
                 whole % 60);
    std::fflush(stderr);
    shown_ = true;
}

void Progress::Clear() {
    if (!shown_) return;
    // Pads an empty string to 60 spaces to blank the line.
    std::fprintf(stderr, "\r%60s\r", "");
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace vorlant
