/*
 * Checks the effect options against the menus' own entries, in the order instance, transfer,
 * clear-to, so the first bad one is the one reported. An option that was not given stays empty and
 * does not call menus.
 */
#include <string>

#include "vorlant/cli/Arguments.h"
#include "vorlant/cli/OptionValues.h"
#include "vorlant/comp/ControlNames.h"
#include "vorlant/run/Errors.h"

namespace vorlant {
namespace {

// Digits only, so "99" counts as a number but "-1" and "4.5" do not.
bool IsNumber(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

EffectOptions ResolveEffectOptions(const Arguments& args, const MenuSource& menus) {
    EffectOptions out;
    if (args.instance) {
        out.instance = ParseInstance(menus(), *args.instance);
        if (!out.instance) {
            throw UsageError("--instance: " + UnknownEntry(menus().instance, "Instance",
                                                           *args.instance, "copy or paste"));
        }
    }
    if (args.transfer) {
        out.transfer = ParseTransfer(menus(), *args.transfer);
        // An unmatched number gets the list of accepted modes, as it is no misspelt name. Bad does
        // not return, so the next test sees only text that is not a number.
        if (!out.transfer && IsNumber(*args.transfer)) {
            Bad("--transfer", *args.transfer, "not a Transfer mode; expected " + TransferHelp(menus()));
        }
        if (!out.transfer) {
            throw UsageError("--transfer: " + UnknownEntry(menus().transfer, "Transfer mode",
                                                           *args.transfer, TransferHelp(menus())));
        }
    }
    if (args.clear_to) {
        out.clear_to = ParseClearTo(menus(), *args.clear_to);
        if (!out.clear_to) {
            throw UsageError("--clear-to: " + UnknownEntry(menus().clear_to, "Clear To",
                                                           *args.clear_to, "transparent or current"));
        }
    }
    return out;
}

}  // namespace vorlant
