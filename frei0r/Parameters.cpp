/*
 * The constant table supplies each parameter's name, default and help text, and the lookup returns
 * pointers into it, so they stay valid while the library is loaded. The two menu functions keep no
 * spellings themselves: they build the menu from the control passed in, so the texts follow what
 * that control declares.
 */
#include "frei0r/Parameters.h"

#include "refhost/session/ControlSpellings.h"
#include "refhost/session/PopupMenu.h"

namespace vorlant_frei0r {

// Position is the index: rows 0 to 3 must stay the module's controls and row 4 the buffer name, as
// kControlCount and kBufferParameter assume.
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
    // Only the Transfer row sets numbers, so its entries can also be given by number.
    return refhost::EntryValue(refhost::PopupMenu(control), text, parameter.numbers);
}

std::string MenuValueText(const Parameter&, const PF_ParamDef& control, A_long value) {
    return refhost::EntrySpelling(refhost::PopupMenu(control), value);
}

}  // namespace vorlant_frei0r
