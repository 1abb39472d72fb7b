// The effect's control values as users write them, checked against the
// menus the module declares (read once from a loaded module): Transfer
// modes by menu text (case-insensitive, spaces, hyphens and underscores
// alike: "screen", "Composite Over", "blend-classic") or by number (a
// separator's number is refused); Instance by menu text ("copy", "paste");
// Clear To by menu text or its short spelling ("transparent", "current",
// "current frame"), all as every host spells them
// (refhost/session/ControlSpellings.h).
//
// What the parsers return is the entry's menu text as the module declares
// it ("Composite Over"), which refhost::SetPopup sets on an instance.
#ifndef VORLANT_TOOL_COMP_CONTROL_NAMES_H
#define VORLANT_TOOL_COMP_CONTROL_NAMES_H

#include <functional>
#include <optional>
#include <string>

#include "refhost/session/ControlSpellings.h"
#include "refhost/session/PopupMenu.h"

namespace vorlant {

// The declared names of the controls the tool sets (the one table of
// control spellings, refhost/session/ControlSpellings.h).
using refhost::kAccumulationControl;
using refhost::kClearToControl;
using refhost::kInstanceControl;
using refhost::kTransferControl;

// The menus of the effect's popups, copied from what the module declared.
struct EffectMenus {
    refhost::PopupMenu instance;
    refhost::PopupMenu transfer;
    refhost::PopupMenu clear_to;
};

// The menus an instance declares. Throws refhost::ControlValueError when a
// popup is missing.
EffectMenus ReadEffectMenus(const refhost::EffectInstance& instance);

// Loads the module file once to read its menus. Throws ModuleError.
EffectMenus LoadEffectMenus(const std::string& module_path);

// The menus, loaded the first time they are asked for, so that a command
// that names no menu entry never loads the module for them.
using MenuSource = std::function<const EffectMenus&()>;

// The menu text of what text names, or nothing.
std::optional<std::string> ParseTransfer(const EffectMenus& menus, const std::string& text);
std::optional<std::string> ParseInstance(const EffectMenus& menus, const std::string& text);
std::optional<std::string> ParseClearTo(const EffectMenus& menus, const std::string& text);

// The name users type for a menu entry ("Composite Over" is "composite-over").
std::string EntryKey(const std::string& menu_text);

// The message for a text that names no entry of menu: "unknown Transfer
// mode 'multiplyy'; did you mean 'multiply'? (vorlant info lists them all)"
// when one entry is near (PopupMenu::Nearest), else "unknown Transfer mode
// 'x'; expected " + expected + " (vorlant info ...)". what names the
// control's entries ("Transfer mode", "Instance"). The text is as given:
// the line is escaped where it is printed.
std::string UnknownEntry(const refhost::PopupMenu& menu, const std::string& what,
                         const std::string& text, const std::string& expected);

// What the Transfer parser accepts, for error messages: "a name such as
// blend, screen, composite-over or blend-classic, or a number 1-18 other
// than 15".
std::string TransferHelp(const EffectMenus& menus);

}  // namespace vorlant

#endif
