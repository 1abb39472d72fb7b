/*
 * Splits a numbered file name pattern into folder, prefix, digit width and suffix, then converts
 * between frame numbers and paths with those parts. Parse fills them once. Path joins them around
 * a number, NumberOf accepts a name only if Path would rebuild it exactly, and Scan puts the
 * folder's entries through NumberOf. The const methods change nothing in the pattern, so they can
 * be called in any order.
 */
#include "vorlant/io/FramePattern.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "vorlant/run/Errors.h"

namespace vorlant {

std::optional<FramePattern> FramePattern::Parse(const std::string& text) {
    FramePattern pattern;
    pattern.text_ = text;
    const std::size_t slash = text.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    bool found = false;
    std::string literal;  // the part being collected, '%%' resolved
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            literal += text[i];
            continue;
        }
        // Tested before the conversion, so "%%d" is the literal text "%d" and not a frame number.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            literal += '%';
            ++i;
            continue;
        }
        // A conversion: %d or %0Nd.
        std::size_t j = i + 1;
        int width = 0;
        if (j < text.size() && text[j] == '0') {
            ++j;
            if (j < text.size() && text[j] >= '1' && text[j] <= '9') {
                width = text[j] - '0';
                ++j;
            } else {
                // "%0" without a digit from 1 to 9, as in "%0d" or "%00d", is marked with npos so
                // that the one test below rejects it along with every other bad conversion.
                j = std::string::npos;
            }
        }
        if (j == std::string::npos || j >= text.size() || text[j] != 'd') {
            throw UsageError("'" + text +
                             "': only %d or %0Nd (N from 1 to 9) may number the frames; write %% "
                             "for a literal %");
        }
        if (found) throw UsageError("'" + text + "': more than one frame number");
        if (i < name_start) {
            throw UsageError("'" + text + "': the frame number must be in the file name");
        }
        found = true;
        pattern.width_ = width;
        // literal holds the folder and the name's prefix; split them at
        // the last '/'.
        const std::size_t cut = literal.rfind('/');
        // With "in/frame_%04d.png" the folder becomes "in/", the prefix "frame_" and the width 4;
        // ".png" is collected afterwards as the suffix.
        pattern.folder_ = cut == std::string::npos ? "" : literal.substr(0, cut + 1);
        pattern.prefix_ = cut == std::string::npos ? literal : literal.substr(cut + 1);
        literal.clear();
        i = j;
    }
    if (!found) return std::nullopt;
    pattern.suffix_ = literal;
    if (pattern.suffix_.find('/') != std::string::npos) {
        throw UsageError("'" + text + "': the frame number must be in the file name");
    }
    return pattern;
}

std::string FramePattern::Literal(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // Skips the second '%' of a pair, so "100%%.png" gives "100%.png"; a single '%' is kept as
        // it is.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
}

std::string FramePattern::Folder() const {
    if (folder_.empty()) return ".";
    // Drops the trailing '/', except for the root folder, where "/" is all there is.
    return folder_.size() > 1 ? folder_.substr(0, folder_.size() - 1) : folder_;
}

std::string FramePattern::Path(std::int64_t n) const {
    std::string digits = std::to_string(n);
    // The width is a minimum: with %02d, 7 becomes "07" while 100 stays "100".
    if (static_cast<int>(digits.size()) < width_) {
        digits.insert(0, static_cast<std::size_t>(width_) - digits.size(), '0');
    }
    return folder_ + prefix_ + digits + suffix_;
}

std::optional<std::int64_t> FramePattern::NumberOf(const std::string& name) const {
    // The size test demands at least one character for the number, and it keeps prefix and suffix
    // from matching overlapping parts of a short name.
    if (name.size() <= prefix_.size() + suffix_.size() || name.compare(0, prefix_.size(), prefix_) ||
        name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_)) {
        return std::nullopt;
    }
    const std::string digits =
        name.substr(prefix_.size(), name.size() - prefix_.size() - suffix_.size());
    // Twelve digits at most keeps std::stoll below from overflowing and throwing.
    if (digits.size() > 12 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    const std::int64_t n = std::stoll(digits);
    // Only the spelling the pattern itself produces counts: with %04d,
    // "frame_0007" is 7 but "frame_07" is not.
    if (folder_ + name != Path(n)) return std::nullopt;
    return n;
}

std::vector<std::int64_t> FramePattern::Scan() const {
    namespace fs = std::filesystem;
    std::vector<std::int64_t> numbers;
    std::error_code ec;
    fs::directory_iterator it(Folder(), ec);
    if (ec) throw InputError(Folder() + ": cannot read folder: " + ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw InputError(Folder() + ": cannot read folder: " + ec.message());
        if (auto n = NumberOf(it->path().filename().string())) numbers.push_back(*n);
    }
    // Directory order is unspecified; SequenceSource relies on the ascending order to find the
    // first number and any gap.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace vorlant
