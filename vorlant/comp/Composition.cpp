#include "vorlant/comp/Composition.h"

#include "refhost/sequence/Keyframes.h"

namespace vorlant {

double AccumulationAt(const std::vector<Keyframe>& keys, std::int64_t k) {
    if (keys.empty()) return 75.0;
    std::vector<refhost::Keyframe> track;
    for (const Keyframe& key : keys) track.push_back(refhost::Keyframe{key.frame, key.percent});
    return refhost::KeyframeTrack(std::move(track)).At(k);
}

}  // namespace vorlant
