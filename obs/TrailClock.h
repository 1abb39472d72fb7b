// When a filter's trail advances and when it starts over, from OBS's video
// ticks and the filter's draws.
//
// OBS calls video_tick once per video frame and then draws the sources,
// some of them more than once (a scene that shows a source twice, a
// projector, the filter's own preview). The trail moves on at the first
// draw after each tick; later draws in the same tick show that same result.
// It starts over (frame 0, which the module takes as the start of its
// trail) at the first draw:
//   - ever;
//   - after a tick in which the filter was not drawn (the source was hidden,
//     out of the program and preview, or the filter disabled);
//   - after Restart() (the source was shown again, a setting that changes
//     the trail's meaning changed);
//   - after a tick whose elapsed time is negative or above kJumpSeconds (the
//     clock jumped, or OBS stalled long enough that the trail would no
//     longer be continuous).
//
// Thread: a plain value; the filter calls it from the graphics thread.
#ifndef VORLANT_OBS_TRAIL_CLOCK_H
#define VORLANT_OBS_TRAIL_CLOCK_H

#include <cstdint>
#include <limits>

namespace vorlant_obs {

class TrailClock {
public:
    // A tick longer than this restarts the trail.
    static constexpr double kJumpSeconds = 1.0;

    struct Draw {
        bool fresh = false;  // render the module now (else show the last result)
        std::int32_t frame = 0;  // the trail's frame for a fresh draw; 0 starts it
    };

    // One video frame passed, seconds after the one before.
    void Tick(double seconds) {
        ++tick_;
        if (!(seconds >= 0.0 && seconds <= kJumpSeconds)) restart_ = true;
    }

    // The next draw starts the trail over.
    void Restart() { restart_ = true; }

    // A draw of the filter now.
    Draw BeginDraw() {
        if (drawn_ && drawn_tick_ == tick_) return {false, frame_};
        const bool continuous = drawn_ && drawn_tick_ + 1 == tick_ && !restart_;
        frame_ = !continuous ? 0
                 : frame_ == std::numeric_limits<std::int32_t>::max() ? frame_
                                                                       : frame_ + 1;
        drawn_ = true;
        drawn_tick_ = tick_;
        restart_ = false;
        return {true, frame_};
    }

private:
    std::uint64_t tick_ = 0;
    std::uint64_t drawn_tick_ = 0;
    bool drawn_ = false;
    bool restart_ = false;
    std::int32_t frame_ = 0;
};

}  // namespace vorlant_obs

#endif
