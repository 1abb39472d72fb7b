// A frei0r host's time as the module's current_time. Hosts differ in the
// unit (MLT and GStreamer pass seconds, ffmpeg's filter milliseconds), and
// the module uses only whether the time is after 0: at 0 or before, the
// accumulation starts over. The plugin's session counts time in units of
// 1/1000 of the host's, so every time keeps its sign and only 0 maps to 0.
#ifndef VORLANT_FREI0R_HOST_TIME_H
#define VORLANT_FREI0R_HOST_TIME_H

#include <cmath>
#include <limits>

#include "refhost/session/Session.h"

namespace vorlant_frei0r {

// The session's time base: 1000 units per second of host time.
inline constexpr refhost::TimeBase kTimeBase{1, 1000};

// The frame number (in kTimeBase units) for a host time: rounded, at least
// 1 for any time after 0 and at most -1 for any before, clamped to the
// range of A_long. A time that is not a number counts as 0.
inline A_long FrameAtTime(double time) {
    if (std::isnan(time) || time == 0.0) return 0;
    constexpr double kMax = std::numeric_limits<A_long>::max();
    const double units = std::round(time * 1000.0);
    if (time > 0.0) return units >= kMax ? std::numeric_limits<A_long>::max()
                                         : units < 1.0 ? 1 : static_cast<A_long>(units);
    return units <= -kMax ? -std::numeric_limits<A_long>::max()
                          : units > -1.0 ? -1 : static_cast<A_long>(units);
}

}  // namespace vorlant_frei0r

#endif
