// The strict host's callbacks (internal to refhost/strict): the host core's,
// each decorated: it logs itself in the command's calls, checks its
// arguments against the host's records (reporting each breach as a
// violation), and leaves the work, the fault positions and the counting to
// the core. Messages written with sprintf and strcpy are bounded by
// return_msg.
#ifndef VORLANT_REFHOST_STRICT_STRICT_CALLBACKS_H
#define VORLANT_REFHOST_STRICT_STRICT_CALLBACKS_H

#include <memory>

#include "refhost/core/HostCore.h"
#include "refhost/strict/GuardedStorage.h"

namespace refhost::strict {

class StrictHost;

class StrictCallbacks : public core::HostCore {
public:
    StrictCallbacks(StrictHost& host, std::unique_ptr<GuardedStorage> storage);

    PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def) override;
    PF_Err NewWorld(PF_ProgPtr effect_ref, A_long width, A_long height, A_long flags,
                    PF_EffectWorld* world) override;
    PF_Err DisposeWorld(PF_ProgPtr effect_ref, PF_EffectWorld* world) override;
    PF_Err Copy(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst,
                PF_Rect* src_rect, PF_Rect* dst_rect) override;
    PF_Err Fill(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* rect,
                PF_EffectWorld* world) override;
    PF_Err Blend(PF_ProgPtr effect_ref, const PF_EffectWorld* src1, const PF_EffectWorld* src2,
                 PF_Fixed ratio, PF_EffectWorld* dst) override;
    PF_Err TransferRect(PF_ProgPtr effect_ref, PF_Quality quality, PF_ModeFlags m_flags,
                        PF_Field field, const PF_Rect* src_rect, const PF_EffectWorld* src,
                        const PF_CompositeMode* mode, const PF_MaskWorld* mask, A_long dest_x,
                        A_long dest_y, PF_EffectWorld* dst) override;
    PF_Handle NewHandle(A_u_longlong size) override;
    void DisposeHandle(PF_Handle handle) override;
    A_long Sprintf(char* buffer, const char* format, std::va_list args) override;
    char* Strcpy(char* dest, const char* src) override;
    double Sqrt(double x) override;
    SPErr AcquireSuite(const char* name, A_long version, const void** suite) override;
    SPErr ReleaseSuite(const char* name, A_long version) override;
    PF_Err UpdateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex index,
                         const PF_ParamDef* def) override;

private:
    void OnFault(const char* callback, const core::Fault& fault) override;
    // Writes text into dest as the C library would, except that a message
    // longer than what is left of return_msg is cut there and reported.
    void WriteText(const char* callback, char* dest, const std::string& text);

    StrictHost& host_;
};

}  // namespace refhost::strict

#endif
