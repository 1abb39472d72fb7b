/*
 * Puts the strict host's checks in front of the callbacks of HostCore. A call is logged, its
 * arguments are checked through host_, and what breaks a rule is reported with Violation. Some
 * broken calls are then refused here, while others still go on to HostCore, which decides the
 * result. Worlds to be read or written are first passed through Resolve, and HostCore works on
 * what that returns. Text the module has written goes through WriteText, which knows the bounds of
 * return_msg.
 */
#include "refhost/strict/StrictCallbacks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "refhost/strict/StrictHost.h"

namespace refhost::strict {

StrictCallbacks::StrictCallbacks(StrictHost& host, std::unique_ptr<GuardedStorage> storage)
    : HostCore({}, std::move(storage)), host_(host) {}

void StrictCallbacks::OnFault(const char* callback, const core::Fault& fault) {
    host_.NoteFault(callback, fault.code);
}

// Each callback logs itself first, so that a fault that fires in it is the
// last call logged; a call that breaks a rule still counts as a fault
// position (Due) before it is refused.

PF_Err StrictCallbacks::AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef* def) {
    host_.Log("add_param");
    host_.CheckRef("add_param", ref);
    if (host_.command_ != PF_Cmd_PARAMS_SETUP || host_.instance_ == nullptr) {
        host_.Violation("add_param outside control setup");
        // The result of Due is dropped: the call returns PF_Err_BAD_CALLBACK_PARAM whether or not
        // a fault was due.
        Due("add_param");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The index -1 asks for the control to be appended, the one form accepted here.
    if (def == nullptr || index != -1) {
        host_.Violation("add_param with a null definition or an index other than -1");
        Due("add_param");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return HostCore::AddParam(ref, index, def);
}

PF_Err StrictCallbacks::NewWorld(PF_ProgPtr ref, A_long width, A_long height, A_long flags,
                                 PF_EffectWorld* world) {
    host_.Log("new_world");
    host_.CheckRef("new_world", ref);
    // Reported but not refused: the null pointer still goes on to HostCore.
    if (world == nullptr) host_.Violation("new_world without a world record");
    return HostCore::NewWorld(ref, width, height, flags, world);
}

PF_Err StrictCallbacks::DisposeWorld(PF_ProgPtr ref, PF_EffectWorld* world) {
    host_.Log("dispose_world");
    host_.CheckRef("dispose_world", ref);
    // A world that does not resolve must stop here, since the storage's DisposeWorld expects one
    // that is live.
    if (host_.Resolve("dispose_world", world, StrictHost::Use::kDispose) == nullptr) {
        Due("dispose_world");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Hands on the module's own record, not the resolved one; the storage needs only its
    // host_private to find the entry.
    return HostCore::DisposeWorld(ref, world);
}

PF_Err StrictCallbacks::Copy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst,
                             PF_Rect* src_rect, PF_Rect* dst_rect) {
    host_.Log("copy");
    host_.CheckRef("copy", ref);
    // Both worlds are resolved before the copy, so a bad source does not hide a bad destination. A
    // null result is passed on, and HostCore has to answer for it.
    PF_EffectWorld* from = host_.Resolve("copy", src, StrictHost::Use::kRead);
    PF_EffectWorld* to = host_.Resolve("copy", dst, StrictHost::Use::kWrite);
    return HostCore::Copy(ref, from, to, src_rect, dst_rect);
}

PF_Err StrictCallbacks::Fill(PF_ProgPtr ref, const PF_Pixel* color, const PF_Rect* rect,
                             PF_EffectWorld* world) {
    host_.Log("fill");
    host_.CheckRef("fill", ref);
    PF_EffectWorld* to = host_.Resolve("fill", world, StrictHost::Use::kWrite);
    return HostCore::Fill(ref, color, rect, to);
}

PF_Err StrictCallbacks::Blend(PF_ProgPtr ref, const PF_EffectWorld* src1,
                              const PF_EffectWorld* src2, PF_Fixed ratio, PF_EffectWorld* dst) {
    host_.Log("blend");
    host_.CheckRef("blend", ref);
    PF_EffectWorld* a = host_.Resolve("blend", src1, StrictHost::Use::kRead);
    PF_EffectWorld* b = host_.Resolve("blend", src2, StrictHost::Use::kRead);
    PF_EffectWorld* to = host_.Resolve("blend", dst, StrictHost::Use::kWrite);
    return HostCore::Blend(ref, a, b, ratio, to);
}

PF_Err StrictCallbacks::TransferRect(PF_ProgPtr ref, PF_Quality quality, PF_ModeFlags m_flags,
                                     PF_Field field, const PF_Rect* src_rect,
                                     const PF_EffectWorld* src, const PF_CompositeMode* mode,
                                     const PF_MaskWorld* mask, A_long dest_x, A_long dest_y,
                                     PF_EffectWorld* dst) {
    host_.Log("transfer_rect");
    host_.CheckRef("transfer_rect", ref);
    PF_EffectWorld* from = host_.Resolve("transfer_rect", src, StrictHost::Use::kRead);
    PF_EffectWorld* to = host_.Resolve("transfer_rect", dst, StrictHost::Use::kWrite);
    // Only src and dst are resolved above. The mask and the rectangle go on as given, and so does
    // a null mode once it is reported.
    if (mode == nullptr) host_.Violation("transfer_rect without a composite mode");
    return HostCore::TransferRect(ref, quality, m_flags, field, src_rect, from, mode, mask, dest_x,
                                  dest_y, to);
}

PF_Handle StrictCallbacks::NewHandle(A_u_longlong size) {
    host_.Log("host_new_handle");
    return HostCore::NewHandle(size);
}

void StrictCallbacks::DisposeHandle(PF_Handle handle) {
    host_.Log("host_dispose_handle");
    // The callback returns nothing, so a refused dispose shows only in what the host records, and
    // the handle stays as it was.
    if (host_.CheckHandleDispose(handle)) HostCore::DisposeHandle(handle);
}

// Copies text and its terminator to dest. The room is known only when dest points into return_msg,
// possibly part of the way in; there, text that is too long is reported and cut. For other buffers
// the caller must provide text.size() + 1 bytes.
void StrictCallbacks::WriteText(const char* callback, char* dest, const std::string& text) {
    char* const message = host_.out_data_.return_msg;
    char* const end = message + PF_RETURN_MSG_SIZE;
    if (dest >= message && dest < end) {
        const auto room = static_cast<std::size_t>(end - dest);
        // Equality is already too long, as the terminator needs a byte: with room for 5, four
        // characters fit and five are cut to four.
        if (text.size() >= room) {
            host_.Violation(std::string(callback) + " writes " + std::to_string(text.size()) +
                            " characters where return_msg has room for " +
                            std::to_string(room - 1));
            std::memcpy(dest, text.data(), room - 1);
            dest[room - 1] = '\0';
            return;
        }
    }
    std::memcpy(dest, text.c_str(), text.size() + 1);
}

A_long StrictCallbacks::Sprintf(char* buffer, const char* format, std::va_list args) {
    host_.Log("sprintf");
    if (buffer == nullptr || format == nullptr) {
        host_.Violation("sprintf with a null buffer or format");
        return -1;
    }
    std::va_list again;
    // The measuring pass uses up args, so the second pass needs its own copy, taken before the
    // first.
    va_copy(again, args);
    // With no buffer and size 0 this only returns the length, so the text can be built in full
    // before WriteText compares it with the room.
    const int n = std::vsnprintf(nullptr, 0, format, args);
    // A formatting error gives a negative n and an empty text. The module's buffer then gets an
    // empty string, and n is still returned.
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    WriteText("sprintf", buffer, text);
    // The full length, even when WriteText had to cut the text.
    return n;
}

char* StrictCallbacks::Strcpy(char* dest, const char* src) {
    host_.Log("strcpy");
    if (dest == nullptr || src == nullptr) {
        host_.Violation("strcpy with a null argument");
        return dest;
    }
    // src becomes a std::string before anything is written, so overlapping arguments do no harm.
    WriteText("strcpy", dest, src);
    return dest;
}

double StrictCallbacks::Sqrt(double x) {
    host_.Log("sqrt");
    return HostCore::Sqrt(x);
}

SPErr StrictCallbacks::AcquireSuite(const char* name, A_long version, const void** suite) {
    host_.Log("AcquireSuite");
    if (suite == nullptr) host_.Violation("AcquireSuite without a place for the suite");
    return HostCore::AcquireSuite(name, version, suite);
}

SPErr StrictCallbacks::ReleaseSuite(const char* name, A_long version) {
    host_.Log("ReleaseSuite");
    const std::string suite_name = name ? name : "(null)";
    // Name and version are looked up together, and a release without a matching hold never reaches
    // HostCore.
    if (Held(suite_name, version) == 0) {
        host_.Violation("releases \"" + suite_name + "\" version " + std::to_string(version) +
                        ", which it does not hold");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return HostCore::ReleaseSuite(name, version);
}

PF_Err StrictCallbacks::UpdateParamUI(PF_ProgPtr ref, PF_ParamIndex index,
                                      const PF_ParamDef* def) {
    host_.Log("PF_UpdateParamUI");
    host_.CheckRef("PF_UpdateParamUI", ref);
    // Calling without the suite is reported but does not end the call; only the test below refuses
    // it.
    if (Held(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2) == 0) {
        host_.Violation("PF_UpdateParamUI called without holding \"" kPFParamUtilsSuite "\"");
    }
    const StrictInstance* instance = host_.instance_;
    // The order matters: instance is tested before ControlCount is called on it, and index is
    // known to be positive before the cast. With a count of 5, indexes 1 to 4 pass, while 0 and 5
    // are refused.
    if (instance == nullptr || def == nullptr || index < 1 ||
        static_cast<std::size_t>(index) >= instance->ControlCount()) {
        host_.Violation("PF_UpdateParamUI for control " + std::to_string(index) +
                        (def == nullptr ? " without a definition" : "") +
                        (instance == nullptr ? " outside an instance's command" : ""));
        Due("PF_UpdateParamUI");
        return PF_Err_INVALID_INDEX;
    }
    return HostCore::UpdateParamUI(ref, index, def);
}

}  // namespace refhost::strict
