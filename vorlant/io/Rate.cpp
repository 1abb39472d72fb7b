#include "vorlant/io/Rate.h"

#include <cmath>
#include <cstdlib>
#include <numeric>

namespace vorlant {
namespace {

// A whole number of at most 9 digits, or nothing.
std::optional<std::int64_t> Digits(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoll(text);
}

}  // namespace

std::optional<Rate> ParseRate(const std::string& text) {
    Rate rate;
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos) {
        const auto num = Digits(text.substr(0, slash));
        const auto den = Digits(text.substr(slash + 1));
        if (!num || !den || *den == 0) return std::nullopt;
        rate = {*num, *den};
    } else {
        char* end = nullptr;
        const double fps = text.empty() ? NAN : std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(fps) || fps < 0 || fps > 1e6) {
            return std::nullopt;
        }
        rate = {static_cast<std::int64_t>(std::llround(fps * 1000.0)), 1000};
    }
    if (rate.num <= 0) return std::nullopt;
    const std::int64_t g = std::gcd(rate.num, rate.den);
    rate.num /= g;
    rate.den /= g;
    if (!(rate.Value() >= 0.001 && rate.Value() <= 1000.0)) return std::nullopt;
    return rate;
}

std::string RateText(const Rate& rate) {
    return rate.den == 1 ? std::to_string(rate.num)
                         : std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

}  // namespace vorlant
