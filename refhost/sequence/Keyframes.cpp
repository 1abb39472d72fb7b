/*
 * Keeps a checked list of keyframes and interpolates between neighbours; the constructor's checks
 * let At read both ends and divide without testing again.
 */
#include "refhost/sequence/Keyframes.h"

#include <stdexcept>

namespace refhost {

KeyframeTrack::KeyframeTrack(std::vector<Keyframe> keys) : keys_(std::move(keys)) {
    if (keys_.empty()) throw std::invalid_argument("a keyframe track needs a keyframe");
    for (std::size_t i = 1; i < keys_.size(); ++i) {
        if (keys_[i].frame <= keys_[i - 1].frame) {
            throw std::invalid_argument("keyframes must be in increasing frame order");
        }
    }
}

double KeyframeTrack::At(std::int64_t k) const {
    if (k <= keys_.front().frame) return keys_.front().value;
    for (std::size_t i = 1; i < keys_.size(); ++i) {
        const Keyframe& a = keys_[i - 1];
        const Keyframe& b = keys_[i];
        if (k < b.frame) {
            // The strict frame order keeps the divisor above zero. Keys 0.0 at frame 10 and 50.0
            // at 20 give t = 0.5 and 25.0 at k = 15.
            const double t = static_cast<double>(k - a.frame) / static_cast<double>(b.frame - a.frame);
            return a.value + (b.value - a.value) * t;
        }
    }
    return keys_.back().value;
}

}  // namespace refhost
