#include "refhost/text/EscapeControls.h"

#include <cstdint>

namespace refhost {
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

// The length of the UTF-8 sequence a lead byte starts, or 0 for a byte
// that starts none (ASCII, a continuation byte, C0, C1, F5-FF).
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The length of the valid UTF-8 sequence at text[i] and its code point, or
// 0 when the bytes there are not one (stray, overlong, surrogate, too
// large, cut short).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, std::uint32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const std::size_t length = SequenceLength(lead);
    if (length == 0 || i + length > text.size()) return 0;
    static constexpr std::uint32_t kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    cp = lead & kLeadBits[length];
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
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
                out.append(text.substr(i, length));
                i += length;
            }
        }
    }
    return out;
}

std::size_t Utf8TailToHold(std::string_view text) {
    // The last lead byte among the final three, followed only by
    // continuation bytes, and fewer of them than it needs.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80) continue;
        const std::size_t length = SequenceLength(c);
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace refhost
