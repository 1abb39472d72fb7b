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

// The NTSC rates: N x 1000/1001 frames a second.
constexpr std::int64_t kNtscBases[] = {24, 30, 48, 60, 120, 240};

// A decimal rate as a fraction: to the thousandth, or the NTSC rate it
// names (29.97 for 30000/1001 is 0.00003 off; 23.98 for 24000/1001 0.004).
Rate FromDecimal(double fps) {
    for (const std::int64_t n : kNtscBases) {
        const double ntsc = static_cast<double>(n) * 1000.0 / 1001.0;
        if (std::fabs(fps - ntsc) < 0.005) return Rate{n * 1000, 1001};
    }
    return Rate{static_cast<std::int64_t>(std::llround(fps * 1000.0)), 1000};
}

std::optional<Rate> Reduced(Rate rate) {
    if (rate.num <= 0 || rate.den <= 0) return std::nullopt;
    const std::int64_t g = std::gcd(rate.num, rate.den);
    rate.num /= g;
    rate.den /= g;
    if (!(rate.Value() >= 0.001 && rate.Value() <= 1000.0)) return std::nullopt;
    return rate;
}

}  // namespace

std::optional<Rate> ParseRate(const std::string& text) {
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos) {
        const auto num = Digits(text.substr(0, slash));
        const auto den = Digits(text.substr(slash + 1));
        if (!num || !den || *den == 0) return std::nullopt;
        return Reduced(Rate{*num, *den});
    }
    // Digits with at most one point, and a digit somewhere: strtod alone
    // would also take "0x10", "1e2", "inf" and leading spaces or signs.
    const std::size_t point = text.find('.');
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789.") != std::string::npos ||
        (point != std::string::npos && text.find('.', point + 1) != std::string::npos) ||
        text.find_first_of("0123456789") == std::string::npos) {
        return std::nullopt;
    }
    return DecimalRate(std::strtod(text.c_str(), nullptr));
}

std::optional<Rate> DecimalRate(double fps) {
    if (!std::isfinite(fps) || !(fps >= 0.0005 && fps <= 1000.0005)) return std::nullopt;
    return Reduced(FromDecimal(fps));
}

std::string RateText(const Rate& rate) {
    return rate.den == 1 ? std::to_string(rate.num)
                         : std::to_string(rate.num) + "/" + std::to_string(rate.den);
}

}  // namespace vorlant
