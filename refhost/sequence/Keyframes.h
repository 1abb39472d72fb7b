// Keyframe evaluation for a control animated over a sequence's frames: a
// value at each keyframe, linear in between, the first keyframe's value
// before it and the last one's after it, as a host's timeline holds them.
//
// Thread: a KeyframeTrack is a plain value; reading it needs no lock.
#ifndef VORLANT_REFHOST_SEQUENCE_KEYFRAMES_H
#define VORLANT_REFHOST_SEQUENCE_KEYFRAMES_H

#include <cstdint>
#include <vector>

namespace refhost {

struct Keyframe {
    std::int64_t frame = 0;
    double value = 0.0;
};

class KeyframeTrack {
public:
    // keys: at least one, frames strictly increasing. Throws
    // std::invalid_argument otherwise.
    explicit KeyframeTrack(std::vector<Keyframe> keys);

    // The value at frame k.
    double At(std::int64_t k) const;
    const std::vector<Keyframe>& keys() const { return keys_; }

private:
    std::vector<Keyframe> keys_;
};

}  // namespace refhost

#endif
