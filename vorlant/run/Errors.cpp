/*
 * Flattens multi-line text into one line, then escapes the control characters that remain.
 */
#include "vorlant/run/Errors.h"

namespace vorlant {

std::string OneLine(const std::string& text) {
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A run of line breaks becomes one separator.
            while (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
            // A break at the very start or end adds no separator: "\r\na\r\nb\n" gives "a; b".
            if (!line.empty() && i + 1 < text.size()) line += "; ";
        } else {
            line += c;
        }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == ';')) {
        line.pop_back();
    }
    return line;
}

// Line breaks go first, or they would be escaped instead of becoming separators.
std::string ErrorLine(const std::string& text) { return EscapeControls(OneLine(text)); }

}  // namespace vorlant
