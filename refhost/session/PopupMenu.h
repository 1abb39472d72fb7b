// A popup control's menu as the module declared it, copied out of the
// module's memory so that it outlives the session it was read from: a host
// can read the menus once and check what users typed before any instance
// of the effect exists.
//
// Entries are compared as ControlValues.h says (MenuKey). Entry i (from 1)
// has value i; a separator ("(-") is an entry that cannot be chosen.
//
// Thread: a PopupMenu is a plain value; reading it needs no lock.
#ifndef VORLANT_REFHOST_SESSION_POPUP_MENU_H
#define VORLANT_REFHOST_SESSION_POPUP_MENU_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "refhost/session/Session.h"

namespace refhost {

class PopupMenu {
public:
    PopupMenu() = default;
    // The menu of def; empty for a control that is not a popup.
    explicit PopupMenu(const PF_ParamDef& def);

    // The control's declared name ("Transfer").
    const std::string& control() const { return control_; }
    // The number of entries, separators included: the largest value.
    A_long Count() const { return static_cast<A_long>(entries_.size()); }
    bool IsSeparator(A_long value) const;
    // The entry's menu text; empty for a separator or a value outside 1..Count().
    std::string Text(A_long value) const;
    // The value of the entry whose text matches, or nothing.
    std::optional<A_long> Value(std::string_view text) const;
    // The separators' values, in menu order.
    std::vector<A_long> Separators() const;
    // The entry nearest to a text that matches none, for "did you mean"
    // hints: NearestName (refhost/session/NearestName.h) over the entries'
    // keys (MenuKey). A number has no nearest entry.
    std::optional<A_long> Nearest(std::string_view text) const;

private:
    std::string control_;
    std::vector<std::string> entries_;  // a separator is an empty string
};

// The menu of the popup declared with this name (compared as menu text).
// Throws ControlValueError when there is none or it is not a popup.
PopupMenu DeclaredMenu(const EffectInstance& instance, std::string_view control);

}  // namespace refhost

#endif
