#include "frei0r/Parameters.h"

#include "refhost/session/ControlValues.h"

namespace vorlant_frei0r {
namespace {

// Spellings the plugin accepts besides the menu texts, and reports instead
// of them: key as users type it -> the menu text it stands for.
struct Alias {
    const char* parameter;
    const char* spelling;
    const char* menu_text;
};
constexpr Alias kAliases[] = {
    {"Clear To", "current", "Current Frame"},
};

}  // namespace

const Parameter kParameters[kParameterCount] = {
    {"Instance", ParamType::kText,
     "copy: store this frame in the shared accumulation frame and pass it on; paste: combine "
     "this frame with it",
     "paste", 0.0, false},
    {"Transfer", ParamType::kText,
     "how a paste instance combines its frame with the accumulation: blend, composite-over, "
     "composite-under, screen, add, soft-light, hard-light, lighten, darken, multiply, "
     "difference, color, overlay, luminosity, blend-classic, composite-over-classic, "
     "composite-under-classic, or its number 1-18 other than 15",
     "blend", 0.0, true},
    {"Accumulation", ParamType::kAmount,
     "how much of the accumulation a paste instance keeps, 0 to 1 (1 is 100 %)", nullptr, 0.5,
     false},
    {"Clear To", ParamType::kText,
     "what a paste instance's trail starts from at its clip's first frame: transparent or "
     "current (the current frame)",
     "current", 0.0, false},
    {"Buffer", ParamType::kName,
     "the trail buffer: instances that name the same one share its accumulation frame; empty "
     "is the one every instance shares unless it names another",
     "", 0.0, false},
};

const Parameter* ParameterAt(int index) {
    if (index < 0 || index >= kParameterCount) return nullptr;
    return &kParameters[index];
}

std::optional<A_long> ParseMenuValue(const Parameter& parameter, const PF_ParamDef& control,
                                     const std::string& text) {
    const std::string key = refhost::MenuKey(text);
    for (const Alias& alias : kAliases) {
        if (parameter.name == std::string(alias.parameter) && key == alias.spelling) {
            return refhost::PopupValue(control, alias.menu_text);
        }
    }
    return parameter.numbers ? refhost::PopupValueOrNumber(control, text)
                             : refhost::PopupValue(control, text);
}

std::string MenuValueText(const Parameter& parameter, const PF_ParamDef& control, A_long value) {
    const std::string key = refhost::MenuKey(refhost::PopupText(control, value));
    for (const Alias& alias : kAliases) {
        if (parameter.name == std::string(alias.parameter) &&
            key == refhost::MenuKey(alias.menu_text)) {
            return alias.spelling;
        }
    }
    return key;
}

}  // namespace vorlant_frei0r
