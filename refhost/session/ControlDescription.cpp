/*
 * Builds one line of text per control from what the module declared. DescribeControls writes the
 * common columns first, then adds what depends on the type: menu texts from ChoiceText and
 * ChoicesText, or a slider's default and range. Both popup functions number entries by position
 * plus one, which is the popup's value.
 */
#include "refhost/session/ControlDescription.h"

#include <cstdio>

#include "refhost/session/ControlValues.h"

namespace refhost {
namespace {

const char* TypeName(PF_ParamType type) {
    switch (type) {
        case PF_Param_LAYER: return "layer";
        case PF_Param_POPUP: return "popup";
        case PF_Param_FIX_SLIDER: return "slider";
        default: return "other";
    }
}

// A slider value as shown ("75.0"), and its unit (" %" or nothing).
std::string Shown(const PF_ParamDef& def, A_long raw) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f", SliderDisplay(def, raw));
    return text;
}

const char* Unit(const PF_ParamDef& def) {
    return (def.u.fd.display_flags & PF_ValueDisplayFlag_PERCENT) != 0 ? " %" : "";
}

}  // namespace

std::string ChoiceText(const PF_ParamDef& def, A_long value) {
    const std::vector<std::string> entries = PopupEntries(def);
    // Popup values start at 1, so 0 and anything past the last entry come out as the bare number.
    if (value < 1 || static_cast<std::size_t>(value) > entries.size()) return std::to_string(value);
    // A separator is shown as the menu writes it.
    const std::string& text = entries[static_cast<std::size_t>(value - 1)];
    return std::to_string(value) + " " + (text.empty() ? std::string("(-") : text);
}

std::string ChoicesText(const PF_ParamDef& def) {
    std::string out;
    const std::vector<std::string> entries = PopupEntries(def);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Separators are skipped but still use up a number: the menu "Copy|(-|Paste" gives "1
        // Copy, 3 Paste".
        if (entries[i].empty()) continue;
        out += (out.empty() ? "" : ", ") + std::to_string(i + 1) + " " + entries[i];
    }
    return out;
}

std::vector<std::string> DescribeControls(const EffectInstance& instance) {
    std::vector<std::string> lines;
    // Index 0 is the input layer and gets no line.
    for (std::size_t i = 1; i < instance.ControlCount(); ++i) {
        const auto index = static_cast<PF_ParamIndex>(i);
        const PF_ParamDef& def = instance.Control(index);
        char head[128];
        // The widths only pad, so a longer name pushes the later columns right; snprintf cuts the
        // head at 127 characters.
        std::snprintf(head, sizeof(head), "%zu %-13s %-6s %-8s", i, def.name,
                      TypeName(def.param_type), instance.Enabled(index) ? "enabled" : "disabled");
        std::string line = head;
        if (def.param_type == PF_Param_POPUP) {
            line += " default " + ChoiceText(def, def.u.pd.dephault) + "; " + ChoicesText(def);
        } else if (def.param_type == PF_Param_FIX_SLIDER) {
            // The default and limits are raw 16.16 values, so each goes through Shown: 49152 on a
            // percent slider reads "75.0".
            line += " default " + Shown(def, def.u.fd.dephault) + Unit(def) + "; range " +
                    Shown(def, def.u.fd.valid_min) + " to " + Shown(def, def.u.fd.valid_max) +
                    Unit(def);
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace refhost
