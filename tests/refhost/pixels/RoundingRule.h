// The reference host's rounding rule as a test oracle: a channel's result
// must lie between the destination's count and the exact real-number value
// (the change toward the composited value is truncated, not the value), and
// within one level of the exact value. Tolerance for the kernels' float
// steps: a result may miss the exact value by up to 1 + slack levels when
// the exact value is (within slack of) a whole level beyond the
// destination, and may pass it by at most slack.
#ifndef VORLANT_TESTS_REFHOST_PIXELS_ROUNDING_RULE_H
#define VORLANT_TESTS_REFHOST_PIXELS_ROUNDING_RULE_H

#include <algorithm>
#include <cmath>

namespace refhost::test {

struct Allowed {
    int lo;
    int hi;
    double exact;  // the exact value in levels, clamped to [0, full]
};

// The results allowed for the exact value unit x full (unit in [0, 1] up
// to rounding) over a destination of dest levels: short_of is the slack on
// the destination's side (how much more than one level short of the exact
// value a result may be), past the slack beyond the exact value.
inline Allowed TowardDestination(double unit, int dest, int full, double short_of, double past) {
    const double exact = std::clamp(unit * full, 0.0, static_cast<double>(full));
    if (exact >= dest) {
        return Allowed{std::max(dest, static_cast<int>(std::ceil(exact - 1.0 - short_of))),
                       static_cast<int>(std::floor(exact + past)), exact};
    }
    return Allowed{static_cast<int>(std::ceil(exact - past)),
                   std::min(dest, static_cast<int>(std::floor(exact + 1.0 + short_of))), exact};
}

// The same slack on both sides.
inline Allowed TowardDestination(double unit, int dest, int full, double slack) {
    return TowardDestination(unit, dest, full, slack, slack);
}

}  // namespace refhost::test

#endif
