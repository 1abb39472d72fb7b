#include "vorlant/run/Errors.h"

#include <cstdint>

namespace vorlant {
namespace {

// Code points that are invisible on a terminal yet change how the text
// around them shows: bidi marks, embeddings, overrides and isolates,
// zero-width characters, separators, the byte order mark and interlinear
// annotation marks. C1 controls are checked apart.
bool IsInvisibleFormat(std::uint32_t cp) {
    constexpr struct {
        std::uint32_t first, last;
    } kRanges[] = {
        {0x061C, 0x061C},  // Arabic letter mark
        {0x180E, 0x180E},  // Mongolian vowel separator
        {0x200B, 0x200F},  // zero-width space, joiners, left-to-right and right-to-left marks
        {0x2028, 0x202E},  // line and paragraph separators, bidi embeddings and overrides
        {0x2060, 0x206F},  // word joiner, invisible operators, bidi isolates, deprecated formats
        {0xFEFF, 0xFEFF},  // byte order mark, zero-width no-break space
        {0xFFF9, 0xFFFB},  // interlinear annotation
    };
    for (const auto& r : kRanges) {
        if (cp >= r.first && cp <= r.last) return true;
    }
    return false;
}

void AppendHex(std::string& out, const char* prefix, std::uint32_t value, int digits) {
    static const char kHex[] = "0123456789abcdef";
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// The length of the valid UTF-8 sequence at text[i] and its code point, or
// 0 when the bytes there are not one (stray, overlong, surrogate, too
// large, cut short).
std::size_t DecodeUtf8(const std::string& text, std::size_t i, std::uint32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t min = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1Fu, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0Fu, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07u, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string EscapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            AppendHex(out, "\\x", c, 2);
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            std::uint32_t cp = 0;
            const std::size_t length = DecodeUtf8(text, i, cp);
            if (length == 0) {
                AppendHex(out, "\\x", c, 2);
                ++i;
            } else if ((cp >= 0x80 && cp <= 0x9F) || IsInvisibleFormat(cp)) {
                AppendHex(out, "\\u", cp, 4);
                i += length;
            } else {
                out.append(text, i, length);
                i += length;
            }
        }
    }
    return out;
}

std::string OneLine(const std::string& text) {
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // A run of line breaks becomes one separator.
            while (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n')) ++i;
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

std::string ErrorLine(const std::string& text) { return EscapeControls(OneLine(text)); }

}  // namespace vorlant
