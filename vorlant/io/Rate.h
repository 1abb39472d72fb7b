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

// "30", "29.97" (kept to the thousandth) or "30000/1001", from 0.001 to 1000
// frames a second; the fraction is reduced. Nothing for anything else.
std::optional<Rate> ParseRate(const std::string& text);

// "30000/1001" or "24".
std::string RateText(const Rate& rate);

}  // namespace vorlant

#endif
