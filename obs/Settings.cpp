/*
 * Turns stored text and numbers into control values, and moves those values to and from a module
 * instance. ReadMenus supplies the menus that parsing and spelling look entries up in.
 * ParseSettings never rejects a whole set: each bad value is replaced on its own and reported in
 * the warnings. ApplyControls then sends the result to the instance, and ReadEnabled asks which
 * controls apply to the values it now holds.
 */
#include "obs/Settings.h"

#include <cmath>
#include <cstdio>

#include "refhost/session/ControlSpellings.h"
#include "refhost/session/ControlValues.h"

namespace vorlant_obs {
namespace {

using refhost::kAccumulationControl;
using refhost::kClearToControl;
using refhost::kInstanceControl;
using refhost::kTransferControl;

std::optional<A_long> ValueOf(const refhost::PopupMenu& menu, const std::string& text) {
    return refhost::EntryValue(menu, text);
}

// Cuts after 60 bytes, so that a very long stored text cannot flood a warning; the dots show that
// something was left out.
std::string Quoted(const std::string& text) {
    constexpr std::size_t kLongest = 60;
    std::string out = "'";
    out.append(text, 0, kLongest);
    if (text.size() > kLongest) out += "...";
    return out + "'";
}

// Up to six significant digits without trailing zeros, so 150.0 reads "150". The longest such text
// fits easily in the buffer.
std::string Number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// The result is the menu's value for the text, or previous unchanged. previous must itself be a
// value of this menu for the warning to spell it.
A_long ParseMenu(const char* key, const std::string& text, const refhost::PopupMenu& menu,
                 A_long previous, std::vector<std::string>& warnings) {
    if (const std::optional<A_long> value = ValueOf(menu, text)) return *value;
    warnings.push_back(std::string(key) + ": " + Quoted(text) + " is not a value; keeping " +
                       Quoted(Spelling(menu, previous)));
    return previous;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Text of nothing but spaces and tabs has no first character to keep; without this return,
    // substr would be given npos and throw.
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

Menus ReadMenus(const refhost::EffectInstance& instance) {
    return {refhost::DeclaredMenu(instance, kInstanceControl),
            refhost::DeclaredMenu(instance, kTransferControl),
            refhost::DeclaredMenu(instance, kClearToControl)};
}

std::string Spelling(const refhost::PopupMenu& menu, A_long value) {
    return refhost::EntrySpelling(menu, value);
}

ControlSettings DefaultControls(const Menus& menus) {
    ControlSettings settings;
    // Menu values count from 1, so a menu without the default spelling falls back to its first
    // entry. Accumulation keeps its member initialiser.
    settings.instance = ValueOf(menus.instance, kDefaultInstance).value_or(1);
    settings.transfer = ValueOf(menus.transfer, kDefaultTransfer).value_or(1);
    settings.clear_to = ValueOf(menus.clear_to, kDefaultClearTo).value_or(1);
    return settings;
}

ControlSettings ParseSettings(const StoredSettings& stored, const Menus& menus,
                              const ControlSettings& previous,
                              std::vector<std::string>& warnings) {
    ControlSettings settings;
    settings.instance =
        ParseMenu(kInstanceKey, stored.instance, menus.instance, previous.instance, warnings);
    settings.transfer =
        ParseMenu(kTransferKey, stored.transfer, menus.transfer, previous.transfer, warnings);
    settings.clear_to =
        ParseMenu(kClearToKey, stored.clear_to, menus.clear_to, previous.clear_to, warnings);
    const double amount = stored.accumulation;
    // Tested before the range, since NaN fails both comparisons below and would be stored as if
    // valid. Infinity also keeps the previous value instead of being clamped.
    if (!std::isfinite(amount)) {
        warnings.push_back(std::string(kAccumulationKey) + ": " + Number(amount) +
                           " is not a number; keeping " + Number(previous.accumulation));
        settings.accumulation = previous.accumulation;
    } else if (amount < 0.0 || amount > 100.0) {
        settings.accumulation = amount < 0.0 ? 0.0 : 100.0;
        warnings.push_back(std::string(kAccumulationKey) + ": " + Number(amount) +
                           " is outside 0 to 100; using " + Number(settings.accumulation));
    } else {
        settings.accumulation = amount;
    }
    settings.buffer = Trimmed(stored.buffer);
    return settings;
}

void ApplyControls(refhost::Session& session, refhost::EffectInstance& instance,
                   const ControlSettings& settings) {
    // Looks the control up by name on each call. If a later control throws, the ones already sent
    // stay changed.
    const auto set = [&](const char* name, A_long value) {
        const PF_ParamIndex index = refhost::RequireControl(instance, name);
        const PF_ParamDef& control = instance.Control(index);
        // The value sits in a union, so the control's type decides which member may be read.
        const A_long current =
            control.param_type == PF_Param_POPUP ? control.u.pd.value : control.u.fd.value;
        if (value != current) session.SetControl(instance, index, value);
    };
    set(kInstanceControl, settings.instance);
    set(kTransferControl, settings.transfer);
    const PF_ParamIndex accumulation = refhost::RequireControl(instance, kAccumulationControl);
    set(kAccumulationControl,
        refhost::SliderRaw(instance.Control(accumulation), settings.accumulation));
    set(kClearToControl, settings.clear_to);
}

EnabledSettings ReadEnabled(refhost::Session& session, refhost::EffectInstance& instance) {
    // Must come before the reads below: the module updates the flags here, for the control values
    // currently set.
    session.UpdateControlsUi(instance);
    const auto enabled = [&](const char* name) {
        return instance.Enabled(refhost::RequireControl(instance, name));
    };
    return {enabled(kTransferControl), enabled(kAccumulationControl), enabled(kClearToControl)};
}

}  // namespace vorlant_obs
