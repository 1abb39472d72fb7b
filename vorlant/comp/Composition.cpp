#include "vorlant/comp/Composition.h"

namespace vorlant {

double AccumulationAt(const std::vector<Keyframe>& keys, std::int64_t k) {
    if (keys.empty()) return 75.0;
    if (k <= keys.front().frame) return keys.front().percent;
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const Keyframe& a = keys[i - 1];
        const Keyframe& b = keys[i];
        if (k < b.frame) {
            const double t = static_cast<double>(k - a.frame) / static_cast<double>(b.frame - a.frame);
            return a.percent + (b.percent - a.percent) * t;
        }
    }
    return keys.back().percent;
}

}  // namespace vorlant
