/*
 * The captured text is cut into trimmed lines, and one pass over them remembers the latest line of
 * each of three kinds. The choice among them is made at the end, so a named component's message
 * wins even when plainer lines follow it.
 */
#include "vorlant/io/FfmpegMessages.h"

#include <optional>
#include <vector>

#include "vorlant/run/Errors.h"

namespace vorlant {
namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        const std::size_t first = line.find_first_not_of(" \t");
        const std::size_t last = line.find_last_not_of(" \t");
        // Blank lines are dropped here, including the empty one between the two characters of
        // "\r\n".
        if (first != std::string::npos) lines.push_back(line.substr(first, last - first + 1));
        start = end + 1;
    }
    return lines;
}

bool IsRepetitionCount(const std::string& line) {
    return line.rfind("Last message repeated ", 0) == 0;
}

struct Tagged {
    std::string component;  // "h264", "mov,mp4,m4a,3gp,3g2,mj2", "NULL" (a parser)
    std::string message;
};

// "[h264 @ 0x55e6ae3e6000] message" (ffmpeg's log prefix for an object).
std::optional<Tagged> SplitTag(const std::string& line) {
    if (line.empty() || line[0] != '[') return std::nullopt;
    const std::size_t close = line.find("] ");
    const std::size_t at = line.find(" @ ");
    // A " @ " after the closing bracket belongs to the message, as in "[info] a @ b", so such a
    // line is not split.
    if (close == std::string::npos || at == std::string::npos || at > close) return std::nullopt;
    Tagged t{line.substr(1, at - 1), line.substr(close + 2)};
    if (t.component.empty() || t.message.empty()) return std::nullopt;
    return t;
}

}  // namespace

std::string FfmpegReason(const std::string& stderr_text) {
    std::string plain;        // the last line that says anything
    std::string named;        // the last line of a named component
    std::string unnamed;      // the last line of a component without a name
    for (const std::string& line : Lines(stderr_text)) {
        if (IsRepetitionCount(line)) continue;
        plain = line;
        if (auto tagged = SplitTag(line)) {
            // A "NULL" component names nothing useful, so its message is kept without the prefix
            // and used only when no named component spoke.
            if (tagged->component == "NULL") {
                unnamed = tagged->message;
            } else {
                named = tagged->component + ": " + tagged->message;
            }
        }
    }
    // A later line of the same kind has replaced the earlier one, so each string holds the last of
    // its kind, or is empty if there was none.
    return OneLine(!named.empty() ? named : !unnamed.empty() ? unnamed : plain);
}

}  // namespace vorlant
