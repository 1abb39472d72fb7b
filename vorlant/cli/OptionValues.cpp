/*
 * Converts option text to numbers and ranges, refusing anything that is not wholly a valid value.
 * Every refusal goes through Bad, which throws a UsageError quoting the option and the value as
 * given. Counts and frame numbers share one digit parser that tells a malformed number from one
 * that is too large.
 */
#include "vorlant/cli/OptionValues.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "vorlant/run/Errors.h"

namespace vorlant {
namespace {

// text as a whole number (digits only) up to max. Returns false when it is
// not one; sets too_large when it is one, but above max.
bool WholeNumber(const std::string& text, std::int64_t max, std::int64_t& value, bool& too_large) {
    too_large = false;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
        // Tested after each digit, so a long input stops before it can overflow, provided max * 10
        // + 9 fits in 64 bits.
        if (value > max) {
            too_large = true;
            return false;
        }
    }
    return true;
}

}  // namespace

[[noreturn]] void Bad(const std::string& option, const std::string& value, const std::string& why) {
    throw UsageError(option + " " + (value.empty() ? "''" : "'" + value + "'") + ": " + why);
}

double ParsePercent(const std::string& option, const std::string& given) {
    std::string text = given;
    if (!text.empty() && text.back() == '%') text.pop_back();
    char* end = nullptr;
    errno = 0;
    const double v = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    // The empty test comes first because end is still null then, as for a lone "%". The range is
    // written as a negated "inside" test so that NaN, which strtod accepts as text, is refused
    // too.
    if (text.empty() || errno != 0 || *end != '\0' || !(v >= 0.0 && v <= 100.0)) {
        Bad(option, given, "expected a percent from 0 to 100");
    }
    return v;
}

std::int64_t ParseCount(const std::string& option, const std::string& text, std::int64_t max) {
    std::int64_t v = 0;
    bool too_large = false;
    if (!WholeNumber(text, max, v, too_large)) {
        Bad(option, text, too_large ? "too large (at most " + std::to_string(max) + ")"
                                    : "expected a whole number");
    }
    return v;
}

// FRAME or FIRST-LAST; every mistake is named against the whole value.
FrameRange ParseFrames(const std::string& option, const std::string& text) {
    // 2147483648 itself is still accepted.
    constexpr std::int64_t kMaxFrame = std::int64_t{1} << 31;
    const std::string form = "expected FIRST-LAST or one FRAME, whole numbers from 0";
    if (text.empty()) Bad(option, text, form);
    const auto frame = [&](const std::string& part, const char* which) {
        std::int64_t v = 0;
        bool too_large = false;
        if (part.empty()) Bad(option, text, std::string(which) + " is missing (" + form + ")");
        if (!WholeNumber(part, kMaxFrame, v, too_large)) {
            Bad(option, text, too_large ? part + " is too large (at most " + std::to_string(kMaxFrame) + ")"
                                        : "'" + part + "' is not a frame number (" + form + ")");
        }
        return v;
    };
    // Splits at the first dash: "12-35" gives 12 and 35, "-5" lacks its first frame, "5-" its
    // last, and "1-2-3" fails because "2-3" is not a number.
    const std::size_t dash = text.find('-');
    FrameRange range;
    if (dash == std::string::npos) {
        range.first = range.last = frame(text, "the frame");
    } else {
        range.first = frame(text.substr(0, dash), "the first frame");
        range.last = frame(text.substr(dash + 1), "the last frame");
    }
    // Equal ends are allowed and mean one frame, as "7" alone does.
    if (range.last < range.first) Bad(option, text, "the last frame is before the first");
    return range;
}

}  // namespace vorlant
