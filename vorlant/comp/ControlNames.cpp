/*
 * Turns the text a user types for three popup controls into the wording that the module's own
 * menus declare. The menus come first, read from an instance that the caller holds or that
 * LoadEffectMenus creates. Each parser then maps the text to an entry value and that value back to
 * menu text, or returns nothing. For that last case UnknownEntry and TransferHelp supply the
 * wording of an error message.
 */
#include "vorlant/comp/ControlNames.h"

#include "refhost/session/ControlSpellings.h"
#include "refhost/session/ControlValues.h"
#include "vorlant/run/Errors.h"
#include "vorlant/run/ModuleErrors.h"

namespace vorlant {
namespace {

// A failed lookup passes through as nothing, so menu.Text is asked only for a value that was
// found.
std::optional<std::string> TextOf(const refhost::PopupMenu& menu, std::optional<A_long> value) {
    if (!value) return std::nullopt;
    return menu.Text(*value);
}

}  // namespace

EffectMenus ReadEffectMenus(const refhost::EffectInstance& instance) {
    return EffectMenus{refhost::DeclaredMenu(instance, kInstanceControl),
                       refhost::DeclaredMenu(instance, kTransferControl),
                       refhost::DeclaredMenu(instance, kClearToControl)};
}

EffectMenus LoadEffectMenus(const std::string& module_path) {
    return WithModuleErrors(module_path, [&] {
        refhost::Session session(module_path);
        return ReadEffectMenus(*session.NewInstance());
    });
}

std::optional<std::string> ParseTransfer(const EffectMenus& menus, const std::string& text) {
    // Transfer alone passes true here, and is the one control that also takes a number.
    return TextOf(menus.transfer, refhost::EntryValue(menus.transfer, text, true));
}

std::optional<std::string> ParseInstance(const EffectMenus& menus, const std::string& text) {
    return TextOf(menus.instance, refhost::EntryValue(menus.instance, text));
}

std::optional<std::string> ParseClearTo(const EffectMenus& menus, const std::string& text) {
    return TextOf(menus.clear_to, refhost::EntryValue(menus.clear_to, text));
}

std::string EntryKey(const std::string& menu_text) { return refhost::MenuKey(menu_text); }

std::string UnknownEntry(const refhost::PopupMenu& menu, const std::string& what,
                         const std::string& text, const std::string& expected) {
    std::string message = "unknown " + what + " '" + text + "'; ";
    if (const std::optional<A_long> near = menu.Nearest(text)) {
        message += "did you mean '" + EntryKey(menu.Text(*near)) + "'?";
    } else {
        message += "expected " + expected;
    }
    return message + " (vorlant info lists them all)";
}

std::string TransferHelp(const EffectMenus& menus) {
    std::string help = "a name such as blend, screen, composite-over or blend-classic, or a number 1-" +
                       std::to_string(menus.transfer.Count());
    const std::vector<A_long> separators = menus.transfer.Separators();
    // Separators 5, 10 and 15 give " other than 5, 10 and 15"; a single one takes the first
    // branch, and none adds nothing.
    for (std::size_t i = 0; i < separators.size(); ++i) {
        help += (i == 0 ? " other than " : i + 1 == separators.size() ? " and " : ", ") +
                std::to_string(separators[i]);
    }
    return help;
}

}  // namespace vorlant
