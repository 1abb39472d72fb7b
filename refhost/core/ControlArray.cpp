/*
 * Keeps three parallel vectors, definitions, UI flags and pointers, with one entry per control.
 * Rebuild is the one place that changes their length, and it refreshes all three together, so an
 * index checked against one fits the others.
 */
#include "refhost/core/ControlArray.h"

#include <stdexcept>
#include <string>

namespace refhost::core {

ControlArray::ControlArray() { Reset(); }

void ControlArray::Reset() { Rebuild({}); }

void ControlArray::Rebuild(const std::vector<PF_ParamDef>& declared) {
    PF_ParamDef layer{};
    layer.param_type = PF_Param_LAYER;
    controls_.assign(1, layer);
    controls_.insert(controls_.end(), declared.begin(), declared.end());
    ui_flags_.clear();
    for (const PF_ParamDef& def : controls_) ui_flags_.push_back(def.ui_flags);
    Point();
}

// Runs after controls_ has its final size, because growing the vector may move its elements and
// leave the pointers dangling.
void ControlArray::Point() {
    pointers_.clear();
    for (PF_ParamDef& def : controls_) pointers_.push_back(&def);
}

// Negative indices are tested before the cast to the unsigned size type. With size 3, indices 0 to
// 2 pass and -1 or 3 throws.
std::size_t ControlArray::At(PF_ParamIndex index, std::size_t size) {
    if (index < 0 || static_cast<std::size_t>(index) >= size) {
        throw std::out_of_range("no control " + std::to_string(index) + " (the instance has " +
                                std::to_string(size) + ")");
    }
    return static_cast<std::size_t>(index);
}

PF_ParamDef& ControlArray::Control(PF_ParamIndex index) {
    return controls_[At(index, controls_.size())];
}

const PF_ParamDef& ControlArray::Control(PF_ParamIndex index) const {
    return controls_[At(index, controls_.size())];
}

A_long ControlArray::UiFlags(PF_ParamIndex index) const {
    return ui_flags_[At(index, ui_flags_.size())];
}

void ControlArray::SetUiFlags(PF_ParamIndex index, A_long ui_flags) {
    ui_flags_[At(index, ui_flags_.size())] = ui_flags;
}

// Control 0 is a layer, so it ends in the default case and throws, with nothing changed.
void ControlArray::SetValue(PF_ParamIndex index, A_long value) {
    PF_ParamDef& def = Control(index);
    switch (def.param_type) {
        case PF_Param_POPUP: def.u.pd.value = value; break;
        case PF_Param_FIX_SLIDER: def.u.fd.value = value; break;
        default:
            throw std::out_of_range("control " + std::to_string(index) +
                                    " is not a popup or a slider");
    }
}

}  // namespace refhost::core
