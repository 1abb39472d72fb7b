// A frame rate as a fraction, as sources report it and compositions keep it.
#ifndef VORLANT_TOOL_IO_RATE_H
#define VORLANT_TOOL_IO_RATE_H

#include <cstdint>
#include <optional>
#include <string>

namespace vorlant {

struct Rate {
    std::int64_t num = 24;
    std::int64_t den = 1;
    double Value() const { return static_cast<double>(num) / static_cast<double>(den); }
    // The same rate, whatever the fraction's terms.
    bool operator==(const Rate& o) const { return num * o.den == o.num * den; }
};

// "30", "29.97" or "30000/1001", from 0.001 to 1000 frames a second; the
// fraction is reduced. A decimal is plain digits with at most one point
// (no sign, exponent or hex) and is kept to the thousandth, except that the
// NTSC rates as every video tool writes them, 23.976 (or 23.98), 29.97,
// 47.952, 59.94, 119.88 and 239.76, are N x 1000/1001 exactly (24000/1001,
// 30000/1001, ...). Nothing for anything else.
std::optional<Rate> ParseRate(const std::string& text);

// A rate given as a number (a comp file's "fps"), as ParseRate takes a
// decimal. Nothing outside 0.001 to 1000.
std::optional<Rate> DecimalRate(double fps);

// "30000/1001" or "24".
std::string RateText(const Rate& rate);

}  // namespace vorlant

#endif
