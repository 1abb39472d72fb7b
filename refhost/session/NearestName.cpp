/*
 * Fills a full edit-distance table for the typed text against each name, then keeps the closest
 * name within a limit that grows with that name's length. Two names equally close at the best
 * distance give no answer.
 */
#include "refhost/session/NearestName.h"

#include <algorithm>

namespace refhost {

std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap of neighbours costs one edit: for "ab" and "ba", d[2][2] is 2 by the step
            // above, and d[0][0] + 1 brings it down to 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

std::optional<std::size_t> NearestName(std::string_view text, const std::vector<std::string_view>& names) {
    if (text.empty() || text.size() > 64) return std::nullopt;
    std::optional<std::size_t> best;
    std::size_t best_distance = 0;
    bool tied = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty() || names[i].size() > 64) continue;
        const std::size_t distance = EditDistance(text, names[i]);
        // Integer division: names of up to 5 characters allow 1 edit, 6 to 8 allow 2.
        if (distance > std::max<std::size_t>(1, names[i].size() / 3)) continue;
        if (!best || distance < best_distance) {
            best = i;
            best_distance = distance;
            // A strictly nearer name also clears a tie between farther ones.
            tied = false;
        } else if (distance == best_distance) {
            tied = true;
        }
    }
    if (tied) return std::nullopt;
    return best;
}

}  // namespace refhost
