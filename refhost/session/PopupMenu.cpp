/*
 * Keeps a popup's entries as text and translates between that text and 1-based values, where the
 * entry for a value sits at index value - 1. Value looks for an equal key and Nearest for a close
 * one, both on MenuKey's result instead of the raw text. DeclaredMenu checks a control's type
 * before building a menu from it.
 */
#include "refhost/session/PopupMenu.h"

#include "refhost/session/ControlValues.h"
#include "refhost/session/NearestName.h"

namespace refhost {

PopupMenu::PopupMenu(const PF_ParamDef& def) : control_(def.name), entries_(PopupEntries(def)) {}

bool PopupMenu::IsSeparator(A_long value) const {
    return value >= 1 && value <= Count() && entries_[static_cast<std::size_t>(value - 1)].empty();
}

std::string PopupMenu::Text(A_long value) const {
    if (value < 1 || value > Count()) return {};
    return entries_[static_cast<std::size_t>(value - 1)];
}

std::optional<A_long> PopupMenu::Value(std::string_view text) const {
    const std::string key = MenuKey(text);
    if (key.empty()) return std::nullopt;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Of entries with equal keys the first one wins.
        if (!entries_[i].empty() && MenuKey(entries_[i]) == key) return static_cast<A_long>(i + 1);
    }
    return std::nullopt;
}

std::optional<A_long> PopupMenu::Nearest(std::string_view text) const {
    const std::string key = MenuKey(text);
    // An empty key also gives npos, so empty text ends here along with all-digit text.
    if (key.find_first_not_of("0123456789") == std::string::npos) return std::nullopt;
    std::vector<std::string> keys;
    // A separator keeps its slot as an empty key, which NearestName skips; the index found plus 1
    // is therefore still the entry's value.
    for (const std::string& entry : entries_) keys.push_back(entry.empty() ? "" : MenuKey(entry));
    const std::optional<std::size_t> nearest = NearestName(key, {keys.begin(), keys.end()});
    if (!nearest) return std::nullopt;
    return static_cast<A_long>(*nearest + 1);
}

std::vector<A_long> PopupMenu::Separators() const {
    std::vector<A_long> out;
    for (A_long v = 1; v <= Count(); ++v) {
        if (IsSeparator(v)) out.push_back(v);
    }
    return out;
}

PopupMenu DeclaredMenu(const EffectInstance& instance, std::string_view control) {
    const PF_ParamDef& def = instance.Control(RequireControl(instance, control));
    if (def.param_type != PF_Param_POPUP) {
        throw ControlValueError(std::string(control) + ": is not a popup");
    }
    return PopupMenu(def);
}

}  // namespace refhost
