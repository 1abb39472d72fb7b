// The host callbacks a module can call, one method each, as the interface
// every host of this project implements: the utility callbacks (worlds,
// pixel operations, handles), the ANSI ones, add_param, the basic suite and
// PF_UpdateParamUI of "PF Param Utils Suite". The one table of C function
// pointers the module sees (CallbackTable.h) forwards each call to the
// HostCallbacks current on the calling thread.
//
// HostCore (HostCore.h) is the reference implementation; the session, the
// strict host and the recording test host are HostCore itself or derive
// from it and decorate its methods.
#ifndef VORLANT_REFHOST_CORE_HOST_CALLBACKS_H
#define VORLANT_REFHOST_CORE_HOST_CALLBACKS_H

#include <cstdarg>

#include "host/PF_Host.h"

namespace refhost::core {

class HostCallbacks {
public:
    virtual ~HostCallbacks() = default;

    // in_data.inter
    virtual PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def) = 0;

    // in_data.utils
    virtual PF_Err NewWorld(PF_ProgPtr effect_ref, A_long width, A_long height, A_long flags,
                            PF_EffectWorld* world) = 0;
    virtual PF_Err DisposeWorld(PF_ProgPtr effect_ref, PF_EffectWorld* world) = 0;
    virtual PF_Err Copy(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst,
                        PF_Rect* src_rect, PF_Rect* dst_rect) = 0;
    virtual PF_Err Fill(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* rect,
                        PF_EffectWorld* world) = 0;
    virtual PF_Err Blend(PF_ProgPtr effect_ref, const PF_EffectWorld* src1,
                         const PF_EffectWorld* src2, PF_Fixed ratio, PF_EffectWorld* dst) = 0;
    virtual PF_Err TransferRect(PF_ProgPtr effect_ref, PF_Quality quality, PF_ModeFlags m_flags,
                                PF_Field field, const PF_Rect* src_rect,
                                const PF_EffectWorld* src, const PF_CompositeMode* mode,
                                const PF_MaskWorld* mask, A_long dest_x, A_long dest_y,
                                PF_EffectWorld* dst) = 0;
    virtual PF_Handle NewHandle(A_u_longlong size) = 0;
    virtual void DisposeHandle(PF_Handle handle) = 0;

    // in_data.utils->ansi; Sprintf gets the caller's arguments as a va_list.
    virtual A_long Sprintf(char* buffer, const char* format, std::va_list args) = 0;
    virtual char* Strcpy(char* dest, const char* src) = 0;
    virtual double Sqrt(double x) = 0;

    // in_data.pica_basicP
    virtual SPErr AcquireSuite(const char* name, A_long version, const void** suite) = 0;
    virtual SPErr ReleaseSuite(const char* name, A_long version) = 0;

    // "PF Param Utils Suite", version 2
    virtual PF_Err UpdateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex index,
                                 const PF_ParamDef* def) = 0;
};

}  // namespace refhost::core

#endif
