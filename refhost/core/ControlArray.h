// One effect instance's controls array, as a host passes it with every
// command: control 0 is the input layer, the host's own; the others are the
// definitions the module passed to add_param at its last successful control
// setup, in order, starting at their declared values. Beside each control,
// the UI flags the module last asked for with PF_UpdateParamUI (at first its
// declared ui_flags).
//
// The pointers handed to the module (Pointers()) stay valid and unchanged
// until the next Rebuild or Reset. Not locked.
#ifndef VORLANT_REFHOST_CORE_CONTROL_ARRAY_H
#define VORLANT_REFHOST_CORE_CONTROL_ARRAY_H

#include <cstddef>
#include <vector>

#include "host/PF_Host.h"

namespace refhost::core {

class ControlArray {
public:
    // Only the input layer.
    ControlArray();
    ControlArray(const ControlArray&) = delete;
    ControlArray& operator=(const ControlArray&) = delete;

    // Back to only the input layer.
    void Reset();
    // The input layer followed by declared, in order.
    void Rebuild(const std::vector<PF_ParamDef>& declared);

    std::size_t size() const { return controls_.size(); }
    // Control index; throws std::out_of_range outside 0..size()-1.
    PF_ParamDef& Control(PF_ParamIndex index);
    const PF_ParamDef& Control(PF_ParamIndex index) const;
    A_long UiFlags(PF_ParamIndex index) const;
    void SetUiFlags(PF_ParamIndex index, A_long ui_flags);

    // Sets a popup's 1-based menu position (u.pd.value) or a fixed slider's
    // raw 16.16 value (u.fd.value), by the control's type. Throws
    // std::out_of_range for an index out of range or another type.
    void SetValue(PF_ParamIndex index, A_long value);

    // The input layer's world (control 0's u.ld), for one render.
    void SetLayer(const PF_EffectWorld& world) { controls_[0].u.ld = world; }
    void ClearLayer() { controls_[0].u.ld = PF_EffectWorld{}; }

    // The array handed to the module: size() pointers, one per control.
    PF_ParamDef** Pointers() { return pointers_.data(); }
    // The definitions and the pointers as they lie in memory, so that a host
    // can see whether a command changed them.
    const std::vector<PF_ParamDef>& Definitions() const { return controls_; }
    const std::vector<PF_ParamDef*>& PointerList() const { return pointers_; }

private:
    static std::size_t At(PF_ParamIndex index, std::size_t size);
    void Point();

    std::vector<PF_ParamDef> controls_;
    std::vector<A_long> ui_flags_;
    std::vector<PF_ParamDef*> pointers_;
};

}  // namespace refhost::core

#endif
