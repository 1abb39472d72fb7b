// Whether a frame's host time follows the one before it, for one instance:
// the plugin restarts an instance's trail, as at time 0, when it does not.
//
// A frame follows when its time is after the previous frame's by at most
// one and a half of the last step that followed (the first step after a
// start is taken as it comes: it sets the frame duration). The first frame
// an instance sees, a time before the previous one, a longer jump and a
// time that is not a number start over; the previous frame's time again is
// a repeat. Hosts pass seconds or milliseconds: only ratios of steps count.
#ifndef VORLANT_FREI0R_TRAIL_CLOCK_H
#define VORLANT_FREI0R_TRAIL_CLOCK_H

#include <cmath>

namespace vorlant_frei0r {

class TrailClock {
public:
    enum class Step {
        kStart,   // the trail starts over with this frame
        kRepeat,  // the previous frame's time again
        kNext,    // the frame after the previous one
    };

    // Where time stands against the previous call's.
    Step Next(double time) {
        if (!started_ || std::isnan(time) || time < last_) return Start(time);
        if (time == last_) return Step::kRepeat;
        const double step = time - last_;
        if (step_ > 0.0 && step > kLongestStep * step_) return Start(time);
        step_ = step;
        last_ = time;
        return Step::kNext;
    }

private:
    // Steps up to this many frame durations still follow: a host's rounded
    // times and small rate changes pass, a skipped frame does not.
    static constexpr double kLongestStep = 1.5;

    Step Start(double time) {
        started_ = !std::isnan(time);
        last_ = time;
        return Step::kStart;
    }

    bool started_ = false;
    double last_ = 0.0;
    double step_ = 0.0;  // the last step that followed; 0 until there is one
};

}  // namespace vorlant_frei0r

#endif
