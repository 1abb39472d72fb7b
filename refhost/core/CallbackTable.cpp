/*
 * Turns plain C function pointers, which carry no object, into virtual calls on a HostCallbacks.
 * HostRecords fills its tables with the forwarding functions here; a CallbackScope stores the
 * target host in a per-thread pointer, and each forwarder fetches it through Host before passing
 * its arguments on unchanged. A scope must therefore be open on the calling thread before the
 * module gets control.
 */
#include "refhost/core/CallbackTable.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace refhost::core {
namespace {

thread_local HostCallbacks* current_host = nullptr;

// The callback name serves only the abort message. Aborting rather than returning an error also
// covers callbacks such as Sqrt, whose result has no room for an error code.
HostCallbacks& Host(const char* callback) {
    if (current_host == nullptr) {
        std::fprintf(stderr, "host callback %s called outside any command\n", callback);
        std::abort();
    }
    return *current_host;
}

// The functions the module's callback pointers hold.
PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef* def) {
    return Host("add_param").AddParam(ref, index, def);
}

PF_Err NewWorld(PF_ProgPtr ref, A_long width, A_long height, A_long flags,
                PF_EffectWorld* world) {
    return Host("new_world").NewWorld(ref, width, height, flags, world);
}

PF_Err DisposeWorld(PF_ProgPtr ref, PF_EffectWorld* world) {
    return Host("dispose_world").DisposeWorld(ref, world);
}

PF_Err Copy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_rect,
            PF_Rect* dst_rect) {
    return Host("copy").Copy(ref, src, dst, src_rect, dst_rect);
}

PF_Err Fill(PF_ProgPtr ref, const PF_Pixel* color, const PF_Rect* rect, PF_EffectWorld* world) {
    return Host("fill").Fill(ref, color, rect, world);
}

PF_Err Blend(PF_ProgPtr ref, const PF_EffectWorld* src1, const PF_EffectWorld* src2,
             PF_Fixed ratio, PF_EffectWorld* dst) {
    return Host("blend").Blend(ref, src1, src2, ratio, dst);
}

PF_Err TransferRect(PF_ProgPtr ref, PF_Quality quality, PF_ModeFlags m_flags, PF_Field field,
                    const PF_Rect* src_rect, const PF_EffectWorld* src,
                    const PF_CompositeMode* mode, const PF_MaskWorld* mask, A_long dest_x,
                    A_long dest_y, PF_EffectWorld* dst) {
    return Host("transfer_rect")
        .TransferRect(ref, quality, m_flags, field, src_rect, src, mode, mask, dest_x, dest_y, dst);
}

PF_Handle NewHandle(A_u_longlong size) { return Host("host_new_handle").NewHandle(size); }

void DisposeHandle(PF_Handle handle) { Host("host_dispose_handle").DisposeHandle(handle); }

// C variadic arguments cannot be passed on as they are, so they travel as a va_list. The result is
// kept in n so that va_end runs before the return.
A_long Sprintf(char* buffer, const char* format, ...) {
    HostCallbacks& host = Host("sprintf");
    va_list args;
    va_start(args, format);
    const A_long n = host.Sprintf(buffer, format, args);
    va_end(args);
    return n;
}

char* Strcpy(char* dest, const char* src) { return Host("strcpy").Strcpy(dest, src); }

double Sqrt(double x) { return Host("sqrt").Sqrt(x); }

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
    return Host("AcquireSuite").AcquireSuite(name, version, suite);
}

SPErr ReleaseSuite(const char* name, A_long version) {
    return Host("ReleaseSuite").ReleaseSuite(name, version);
}

PF_Err UpdateParamUI(PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef* def) {
    return Host("PF_UpdateParamUI").UpdateParamUI(ref, index, def);
}

}  // namespace

// The addresses of utils and basic stored in in_data are those of this object's own members.
// InitInData leaves inter alone, so add_param is set separately.
HostRecords::HostRecords(TimeBase time) {
    utils.new_world = NewWorld;
    utils.dispose_world = DisposeWorld;
    utils.copy = Copy;
    utils.fill = Fill;
    utils.blend = Blend;
    utils.transfer_rect = TransferRect;
    utils.host_new_handle = NewHandle;
    utils.host_dispose_handle = DisposeHandle;
    utils.ansi.sqrt = Sqrt;
    utils.ansi.sprintf = Sprintf;
    utils.ansi.strcpy = Strcpy;
    basic.AcquireSuite = AcquireSuite;
    basic.ReleaseSuite = ReleaseSuite;
    param_utils.PF_UpdateParamUI = UpdateParamUI;
    InitInData(in_data, &utils, &basic, time);
    in_data.inter.add_param = AddParam;
}

// previous_ is read before the body overwrites current_host. With scope B opened inside scope A, B
// saves A's host and A saves null.
CallbackScope::CallbackScope(HostCallbacks& host) : previous_(current_host) {
    current_host = &host;
}

// Ending A before B would first set null, then let B bring back A's host although A's scope is
// over.
CallbackScope::~CallbackScope() { current_host = previous_; }

}  // namespace refhost::core
