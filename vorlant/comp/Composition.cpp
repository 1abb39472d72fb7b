/*
 * Gives the Accumulation percent at a frame, or 75 without keyframes.
 */
#include "vorlant/comp/Composition.h"

namespace vorlant {

double AccumulationAt(const std::vector<refhost::Keyframe>& keys, std::int64_t k) {
    if (keys.empty()) return 75.0;
    return refhost::KeyframeTrack(keys).At(k);
}

}  // namespace vorlant
