/*
 * Translates between popup values and the text hosts store for them. EntrySpelling goes from menu
 * to text and EntryValue back; both try the short spellings first and otherwise use the menu
 * text's key.
 */
#include "refhost/session/ControlSpellings.h"

#include "refhost/session/ControlValues.h"

namespace refhost {
namespace {

// Spellings shorter than the menu text's key, as hosts store them.
struct ShortSpelling {
    const char* control;
    const char* spelling;
    const char* menu_text;
};
constexpr ShortSpelling kShortSpellings[] = {
    {kClearToControl, "current", "Current Frame"},
};

}  // namespace

std::string EntrySpelling(std::string_view control, std::string_view menu_text) {
    const std::string key = MenuKey(menu_text);
    for (const ShortSpelling& s : kShortSpellings) {
        if (MenuKey(control) == MenuKey(s.control) && key == MenuKey(s.menu_text)) return s.spelling;
    }
    return key;
}

std::string EntrySpelling(const PopupMenu& menu, A_long value) {
    const std::string text = menu.Text(value);
    return text.empty() ? std::string() : EntrySpelling(menu.control(), text);
}

std::optional<A_long> EntryValue(const PopupMenu& menu, std::string_view text, bool numbers) {
    // Text made only of one to three digits is settled here: it is a number or nothing, and is not
    // tried as menu text.
    if (const std::optional<A_long> number = EntryNumber(text)) {
        if (!numbers || menu.Text(*number).empty()) return std::nullopt;
        return number;
    }
    const std::string key = MenuKey(text);
    for (const ShortSpelling& s : kShortSpellings) {
        // The table's spelling is compared as it stands, so it must be written in key form, lower
        // case with hyphens.
        if (MenuKey(menu.control()) == MenuKey(s.control) && key == s.spelling) {
            return menu.Value(s.menu_text);
        }
    }
    return menu.Value(text);
}

}  // namespace refhost
