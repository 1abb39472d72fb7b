/*
 * Formats the whole line before writing, so a single fputs carries prefix, text and newline.
 */
#include "vorlant/run/Warning.h"

#include <cstdio>

#include "vorlant/run/Errors.h"

namespace vorlant {

void Warn(const std::string& text) {
    const std::string line = "vorlant: warning: " + ErrorLine(text) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace vorlant
