/*
 * Keeps one status line on stderr by overwriting it in place. Done limits the redraws and
 * remembers the widest line, Line formats the counts and elapsed time, and Clear blanks that
 * width. Clear returns early when no line is shown, so the destructor may follow an explicit call.
 */
#include "vorlant/run/Progress.h"

#include <algorithm>
#include <cstdio>

#include "vorlant/run/StderrFilter.h"

namespace vorlant {

Progress::Progress(std::int64_t preroll, std::int64_t frames, bool enabled)
    : preroll_(preroll), frames_(frames), enabled_(enabled), start_(Clock::now()), last_(start_) {}

Progress::~Progress() { Clear(); }

std::string Progress::Line(std::int64_t preroll, std::int64_t frames, std::int64_t done,
                           double seconds) {
    const std::int64_t total = preroll + frames;
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const double left = fps > 0 ? static_cast<double>(total - done) / fps : 0.0;
    const long whole = static_cast<long>(left + 0.5);
    char text[160];
    // With 10 pre-roll frames and 20 in the range, 14 done in 2 seconds shows "frame 4/20, 7.0
    // fps, 0:02 left": the 16 remaining take 2.29 seconds, rounded to 2.
    if (done <= preroll && preroll > 0) {
        std::snprintf(text, sizeof(text),
                      "pre-roll %lld/%lld (not written), %.1f fps, %ld:%02ld left",
                      static_cast<long long>(done), static_cast<long long>(preroll), fps,
                      whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof(text), "frame %lld/%lld, %.1f fps, %ld:%02ld left",
                      static_cast<long long>(done - preroll), static_cast<long long>(frames), fps,
                      whole / 60, whole % 60);
    }
    return text;
}

void Progress::Done(std::int64_t done) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    // The final count is drawn however recent the last redraw; earlier ones need 200 ms since it,
    // or since construction.
    if (done < preroll_ + frames_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Padded to the longest line so far, so a shorter one hides it.
    const std::string line = "vorlant: " + Line(preroll_, frames_, done, seconds);
    width_ = std::max(width_, static_cast<int>(line.size()));
    std::fprintf(stderr, "\r%-*s", width_, line.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::Clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%*s\r", width_, "");
    std::fflush(stderr);
    SyncStderrFilter();
    shown_ = false;
}

}  // namespace vorlant
