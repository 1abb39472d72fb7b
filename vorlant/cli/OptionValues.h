// Option values as the command line gives them: percents, counts and frame
// ranges, each refused with one line that names the option and the value.
#ifndef VORLANT_TOOL_CLI_OPTION_VALUES_H
#define VORLANT_TOOL_CLI_OPTION_VALUES_H

#include <cstdint>
#include <string>

#include "vorlant/cli/Arguments.h"

namespace vorlant {

// Throws UsageError: "OPTION 'VALUE': why".
[[noreturn]] void Bad(const std::string& option, const std::string& value, const std::string& why);

// A percent from 0 to 100, with or without a trailing '%'.
double ParsePercent(const std::string& option, const std::string& given);

// A whole number (digits only) from 0 to max.
std::int64_t ParseCount(const std::string& option, const std::string& text, std::int64_t max);

// FRAME or FIRST-LAST, whole numbers from 0 to 2^31, the last not before the
// first; every mistake is named against the whole value.
FrameRange ParseFrames(const std::string& option, const std::string& text);

}  // namespace vorlant

#endif
