// How every host names the effect's controls and their entries: one table
// for the tool's options and comp files, the frei0r plugin's parameters,
// the OBS filter's settings and the editors' effect descriptions.
//
// A control is found by the name the module declares. An entry is spelled
// as its menu text's key (MenuKey: "composite-over" for "Composite Over"),
// except where the table below gives a shorter spelling that hosts store
// and users type ("current" for Clear To's "Current Frame"). Parsing takes
// the menu text in any case, with spaces, hyphens or underscores, the short
// spelling, and, where asked, the entry's number.
//
// Thread: pure functions on values.
#ifndef VORLANT_REFHOST_SESSION_CONTROL_SPELLINGS_H
#define VORLANT_REFHOST_SESSION_CONTROL_SPELLINGS_H

#include <optional>
#include <string>
#include <string_view>

#include "refhost/session/PopupMenu.h"

namespace refhost {

// The declared names of the controls hosts set.
inline constexpr const char* kInstanceControl = "Instance";
inline constexpr const char* kTransferControl = "Transfer";
inline constexpr const char* kAccumulationControl = "Accumulation";
inline constexpr const char* kClearToControl = "Clear To";

// The spelling of a menu text of control: its key, or the table's short one.
std::string EntrySpelling(std::string_view control, std::string_view menu_text);

// The spelling of entry value of menu (empty for a separator or a value
// outside the menu).
std::string EntrySpelling(const PopupMenu& menu, A_long value);

// The entry text names in menu: its menu text as users type it, the short
// spelling, and with numbers also the entry's number ("4"), never a
// separator's. Nothing when it names none.
std::optional<A_long> EntryValue(const PopupMenu& menu, std::string_view text, bool numbers = false);

}  // namespace refhost

#endif
