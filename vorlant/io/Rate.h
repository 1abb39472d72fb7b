// A frame rate as a fraction, as sources report it and compositions keep it.
#ifndef VORLANT_TOOL_IO_RATE_H
#define VORLANT_TOOL_IO_RATE_H

#include <cstdint>

namespace vorlant {

struct Rate {
    std::int64_t num = 24;
    std::int64_t den = 1;
    double Value() const { return static_cast<double>(num) / static_cast<double>(den); }
};

}  // namespace vorlant

#endif
