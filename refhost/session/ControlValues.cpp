/*
 * Converts between what users type or see and the raw values a control holds. MenuKey gives the
 * common form in which control names and menu texts are compared, and PopupEntries splits the
 * declared menu for the popup lookups. SliderDisplay and SliderRaw convert slider values in
 * opposite directions. SetPopup and SetSlider chain these steps: find the control, check its type,
 * convert the value, and only then call the session.
 */
#include "refhost/session/ControlValues.h"

#include <cctype>
#include <cmath>

namespace refhost {
namespace {

constexpr std::string_view kSeparator = "(-";

std::string Quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    out.append(text);
    out += '\'';
    return out;
}

// Checks the type before a caller reads def.u, whose popup and slider members are meaningful only
// for their own type.
const PF_ParamDef& Typed(const EffectInstance& instance, PF_ParamIndex index, PF_ParamType type,
                         std::string_view name) {
    const PF_ParamDef& def = instance.Control(index);
    if (def.param_type != type) {
        throw ControlValueError(std::string(name) + ": is not a " +
                                (type == PF_Param_POPUP ? "popup" : "slider"));
    }
    return def;
}

}  // namespace

std::string MenuKey(std::string_view text) {
    std::string out;
    bool gap = false;
    // The characters are taken as unsigned because std::tolower is undefined for negative values
    // other than EOF, which bytes above 127 can be where char is signed.
    for (const unsigned char c : text) {
        if (c == ' ' || c == '-' || c == '_' || c == '\t') {
            // A gap is only remembered here and written before the next ordinary character, so
            // leading and trailing ones vanish: " Composite_ Over-" gives "composite-over".
            gap = !out.empty();
            continue;
        }
        if (gap) out += '-';
        gap = false;
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}

std::optional<PF_ParamIndex> FindControl(const EffectInstance& instance, std::string_view name) {
    const std::string key = MenuKey(name);
    // When two names have the same key, the lower index wins.
    for (std::size_t i = 1; i < instance.ControlCount(); ++i) {
        const auto index = static_cast<PF_ParamIndex>(i);
        if (MenuKey(instance.Control(index).name) == key) return index;
    }
    return std::nullopt;
}

PF_ParamIndex RequireControl(const EffectInstance& instance, std::string_view name) {
    if (auto index = FindControl(instance, name)) return *index;
    throw ControlValueError(Quoted(name) + ": the module declares no such control");
}

std::vector<std::string> PopupEntries(const PF_ParamDef& def) {
    std::vector<std::string> entries;
    if (def.param_type != PF_Param_POPUP || def.u.pd.namesptr == nullptr) return entries;
    const std::string_view names = def.u.pd.namesptr;
    std::size_t start = 0;
    // The test includes names.size() so that a bar at the end still yields its empty last entry:
    // "A|" gives "A" and "".
    while (start <= names.size()) {
        std::size_t end = names.find('|', start);
        if (end == std::string_view::npos) end = names.size();
        const std::string_view entry = names.substr(start, end - start);
        entries.emplace_back(entry == kSeparator ? std::string_view() : entry);
        start = end + 1;
    }
    // The menu has as many entries as the control says it has choices.
    if (def.u.pd.num_choices >= 0 &&
        entries.size() > static_cast<std::size_t>(def.u.pd.num_choices)) {
        // Surplus names are cut, but a menu with fewer names than num_choices is not padded, so
        // callers must check values against the list's size.
        entries.resize(static_cast<std::size_t>(def.u.pd.num_choices));
    }
    return entries;
}

std::string PopupText(const PF_ParamDef& def, A_long value) {
    const std::vector<std::string> entries = PopupEntries(def);
    if (value < 1 || static_cast<std::size_t>(value) > entries.size()) return {};
    return entries[static_cast<std::size_t>(value - 1)];
}

std::optional<A_long> PopupValue(const PF_ParamDef& def, std::string_view text) {
    const std::string key = MenuKey(text);
    // Text of nothing but spaces, hyphens or underscores has an empty key and names no entry.
    if (key.empty()) return std::nullopt;
    const std::vector<std::string> entries = PopupEntries(def);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Separators are skipped but keep their place, so in "Copy|(-|Paste" the text "paste"
        // gives 3.
        if (!entries[i].empty() && MenuKey(entries[i]) == key) return static_cast<A_long>(i + 1);
    }
    return std::nullopt;
}

std::optional<A_long> EntryNumber(std::string_view text) {
    // The limit of three digits keeps the sum below at 999 or less, so it cannot overflow. Leading
    // zeros are accepted: "04" gives 4.
    if (text.empty() || text.size() > 3 ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    A_long value = 0;
    for (const char c : text) value = value * 10 + (c - '0');
    return value;
}

std::optional<A_long> PopupValueOrNumber(const PF_ParamDef& def, std::string_view text) {
    // A number outside the menu or on a separator gives nothing; it does not fall back to matching
    // the digits as menu text.
    if (const std::optional<A_long> value = EntryNumber(text)) {
        if (PopupText(def, *value).empty()) return std::nullopt;
        return value;
    }
    return PopupValue(def, text);
}

double SliderDisplay(const PF_ParamDef& def, A_long raw) {
    const double unit = static_cast<double>(raw) / 65536.0;
    return (def.u.fd.display_flags & PF_ValueDisplayFlag_PERCENT) ? unit * 100.0 : unit;
}

A_long SliderRaw(const PF_ParamDef& def, double display) {
    // Without this test NaN would fail the first comparison below and silently become the slider's
    // minimum.
    if (std::isnan(display)) {
        throw ControlValueError(std::string(def.name) + ": not a number");
    }
    const double unit =
        (def.u.fd.display_flags & PF_ValueDisplayFlag_PERCENT) ? display / 100.0 : display;
    const double raw = unit * 65536.0;
    const double low = def.u.fd.valid_min;
    const double high = def.u.fd.valid_max;
    // Clamping comes before rounding so that infinities and huge values never reach lround or the
    // cast. On a 0 to 100 % slider, 75.0 gives 49152 and 150.0 gives the maximum, 65536.
    if (!(raw > low)) return def.u.fd.valid_min;
    if (!(raw < high)) return def.u.fd.valid_max;
    return static_cast<A_long>(std::lround(raw));
}

void SetPopup(Session& session, EffectInstance& instance, std::string_view control,
              std::string_view text) {
    const PF_ParamIndex index = RequireControl(instance, control);
    const PF_ParamDef& def = Typed(instance, index, PF_Param_POPUP, control);
    // The lookup is finished before the session is called, so an unknown control or entry throws
    // with the old value still in place.
    const std::optional<A_long> value = PopupValueOrNumber(def, text);
    if (!value) {
        throw ControlValueError(std::string(def.name) + ": no entry " + Quoted(text));
    }
    session.SetControl(instance, index, *value);
}

void SetSlider(Session& session, EffectInstance& instance, std::string_view control,
               double display) {
    const PF_ParamIndex index = RequireControl(instance, control);
    const PF_ParamDef& def = Typed(instance, index, PF_Param_FIX_SLIDER, control);
    // Unlike an unknown popup entry, a value out of range is not refused: SliderRaw moves it to
    // the nearest limit, and only NaN throws.
    session.SetControl(instance, index, SliderRaw(def, display));
}

}  // namespace refhost
