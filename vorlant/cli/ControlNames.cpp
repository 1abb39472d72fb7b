/*
 * Maps between Transfer, Instance and Clear To values and the words users type for them. Text is
 * reduced to a key by Normalise before it is compared, and the Transfer keys are derived from the
 * menu table by the same function, so the two sides cannot drift apart. Text that matches nothing
 * gives an empty optional, leaving the error to the caller.
 */
#include "vorlant/cli/ControlNames.h"

#include <cctype>

#include "controls/ParamIndex.h"

namespace vorlant {
namespace {

// The Transfer menu's entries, by value (index 0 unused, 15 the separator).
constexpr const char* kTransferNames[] = {
    "",           "Blend",      "Composite Over", "Composite Under", "Screen",
    "Add",        "Soft Light", "Hard Light",     "Lighten",         "Darken",
    "Multiply",   "Difference", "Color",          "Overlay",         "Luminosity",
    "",           "Blend - Classic", "Composite Over - Classic", "Composite Under - Classic"};
// Values index the table directly, so it needs kTransferCount entries plus the unused one at 0.
static_assert(sizeof(kTransferNames) / sizeof(kTransferNames[0]) == kTransferCount + 1);

// Lower case, with every run of spaces, hyphens and underscores made one
// hyphen and none at either end.
std::string Normalise(const std::string& text) {
    std::string out;
    bool gap = false;
    for (const unsigned char c : text) {
        if (c == ' ' || c == '-' || c == '_' || c == '\t') {
            // A gap is only remembered, and its hyphen is written when another character follows.
            // Leading and trailing gaps thus vanish: " Blend - Classic " becomes "blend-classic".
            gap = !out.empty();
            continue;
        }
        if (gap) out += '-';
        gap = false;
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}

// Three digits at most, so the sum cannot overflow. "007" gives 7, while "0018" is not taken as a
// number.
std::optional<A_long> SmallNumber(const std::string& text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    A_long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

const char* const kTransferHelp =
    "a name such as blend, screen, composite-over or blend-classic, or a number 1-18 other "
    "than 15";

std::optional<A_long> ParseTransfer(const std::string& text) {
    if (auto number = SmallNumber(text)) {
        if (*number >= 1 && *number <= kTransferCount && *number != kTransferSeparator) {
            return number;
        }
        // A number outside the menu is refused here and is not tried as a name.
        return std::nullopt;
    }
    const std::string key = Normalise(text);
    for (A_long value = 1; value <= kTransferCount; ++value) {
        // The separator's key is empty, so without this test blank text or "--" would match value
        // 15.
        if (value != kTransferSeparator && key == TransferKey(value)) return value;
    }
    return std::nullopt;
}

std::optional<A_long> ParseInstance(const std::string& text) {
    const std::string key = Normalise(text);
    if (key == "copy") return kInstanceCopy;
    if (key == "paste") return kInstancePaste;
    return std::nullopt;
}

std::optional<A_long> ParseClearTo(const std::string& text) {
    const std::string key = Normalise(text);
    if (key == "transparent") return kClearToTransparent;
    if (key == "current" || key == "current-frame") return kClearToCurrentFrame;
    return std::nullopt;
}

std::string TransferName(A_long value) {
    // Guards the table index; the separator passes and yields its empty entry.
    if (value < 1 || value > kTransferCount) return {};
    return kTransferNames[value];
}

std::string TransferKey(A_long value) { return Normalise(TransferName(value)); }

}  // namespace vorlant
