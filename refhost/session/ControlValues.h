// A module's controls as a host's users see them: found by the name the
// module declared, popup values by their menu text, sliders in the unit
// they are shown in (percent for a slider declared with
// PF_ValueDisplayFlag_PERCENT). Everything here reads what control setup
// declared, so a host needs none of the module's headers.
//
// Menu text is compared as users type it: case-insensitive, with every run
// of spaces, hyphens and underscores taken as one hyphen, and none at either
// end ("Composite Over", "composite-over" and "COMPOSITE_over" are the same
// entry). A menu's separator ("(-") is never an entry.
//
// Thread: as Session (the instance's session must not be in use elsewhere).
#ifndef VORLANT_REFHOST_SESSION_CONTROL_VALUES_H
#define VORLANT_REFHOST_SESSION_CONTROL_VALUES_H

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "refhost/session/Session.h"

namespace refhost {

// A control or value that does not exist; what() is one line naming both,
// as in "Transfer: no entry 'scren'".
class ControlValueError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The menu key of a text: as users type it (see above), "composite-over".
std::string MenuKey(std::string_view text);

// The index of the control declared with this name (compared as menu text
// is), or nothing. Index 0, the input layer, is never found.
std::optional<PF_ParamIndex> FindControl(const EffectInstance& instance, std::string_view name);

// As FindControl; throws ControlValueError when there is none.
PF_ParamIndex RequireControl(const EffectInstance& instance, std::string_view name);

// A popup's entries in menu order: entry i has value i + 1; a separator is
// an empty string. Empty for other controls.
std::vector<std::string> PopupEntries(const PF_ParamDef& def);

// The menu text of a popup value, or empty for a separator, a value outside
// the menu, or a control that is not a popup.
std::string PopupText(const PF_ParamDef& def, A_long value);

// The value of the entry whose menu text matches text, or nothing.
std::optional<A_long> PopupValue(const PF_ParamDef& def, std::string_view text);

// An entry's number as users type it: one to three digits ("4"), or nothing.
std::optional<A_long> EntryNumber(std::string_view text);

// As PopupValue, and also the entry's number as digits ("4"), when that
// entry is not a separator.
std::optional<A_long> PopupValueOrNumber(const PF_ParamDef& def, std::string_view text);

// What the slider shows for a raw (16.16) value: percent (raw x 100 /
// 65536) for a percent slider, else raw / 65536.
double SliderDisplay(const PF_ParamDef& def, A_long raw);

// The raw (16.16) value for a shown value, rounded to nearest and kept in
// the slider's valid range, as a host keeps it. Throws ControlValueError for
// a value that is not a number.
A_long SliderRaw(const PF_ParamDef& def, double display);

// Sets the named popup to the entry text names (PopupValueOrNumber).
// Throws ControlValueError for an unknown control or entry, and what
// Session::SetControl throws.
void SetPopup(Session& session, EffectInstance& instance, std::string_view control,
              std::string_view text);

// Sets the named slider to a shown value (SliderRaw). Throws as SetPopup.
void SetSlider(Session& session, EffectInstance& instance, std::string_view control,
               double display);

}  // namespace refhost

#endif
