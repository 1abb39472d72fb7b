#include "refhost/strict/StrictCallbacks.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "refhost/pixels/PixelOps.h"

namespace refhost::strict {
namespace {

thread_local StrictHost* current_host = nullptr;

StrictHost& Host(const char* callback) {
    if (current_host == nullptr) {
        std::fprintf(stderr, "strict host: %s called outside any command\n", callback);
        std::abort();
    }
    return *current_host;
}

}  // namespace

StrictCallbacks::Scope::Scope(StrictHost& host) : previous_(current_host) {
    current_host = &host;
}

StrictCallbacks::Scope::~Scope() { current_host = previous_; }

namespace {

// Writes text into dest the way the C library would, except that a message
// longer than what is left of return_msg is cut there and reported.
void WriteText(StrictHost& host, const char* callback, char* dest, const std::string& text,
               char* message, void (*report)(StrictHost&, const std::string&)) {
    char* const end = message + PF_RETURN_MSG_SIZE;
    if (dest >= message && dest < end) {
        const auto room = static_cast<std::size_t>(end - dest);
        if (text.size() >= room) {
            report(host, std::string(callback) + " writes " + std::to_string(text.size()) +
                             " characters where return_msg has room for " +
                             std::to_string(room - 1));
            std::memcpy(dest, text.data(), room - 1);
            dest[room - 1] = '\0';
            return;
        }
    }
    std::memcpy(dest, text.c_str(), text.size() + 1);
}

}  // namespace

// The callbacks themselves, as the module sees them. Each one logs itself,
// then (where it can fail) counts as a fault position, then checks what it
// was given; a failing call returns its code before touching anything.
struct StrictCallbacks::Callbacks {
    static void Report(StrictHost& host, const std::string& what) { host.Violation(what); }

    static PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef* def) {
        StrictHost& h = Host("add_param");
        h.Log("add_param");
        PF_Err code = PF_Err_NONE;
        const bool fail = h.Fails("add_param", &code);
        h.CheckRef("add_param", ref);
        if (h.command_ != PF_Cmd_PARAMS_SETUP || h.instance_ == nullptr) {
            h.Violation("add_param outside control setup");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        if (def == nullptr || index != -1) {
            h.Violation("add_param with a null definition or an index other than -1");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        if (fail) return code;
        h.instance_->declared_.push_back(*def);
        return PF_Err_NONE;
    }

    static PF_Err NewWorld(PF_ProgPtr ref, A_long width, A_long height, A_long flags,
                           PF_EffectWorld* world) {
        StrictHost& h = Host("new_world");
        h.Log("new_world");
        PF_Err code = PF_Err_NONE;
        const bool fail = h.Fails("new_world", &code);
        h.CheckRef("new_world", ref);
        if (world == nullptr) {
            h.Violation("new_world without a world record");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        if (fail) return code;
        return h.NewWorld(width, height, flags, world);
    }

    static PF_Err DisposeWorld(PF_ProgPtr ref, PF_EffectWorld* world) {
        StrictHost& h = Host("dispose_world");
        h.Log("dispose_world");
        PF_Err code = PF_Err_NONE;
        const bool fail = h.Fails("dispose_world", &code);
        h.CheckRef("dispose_world", ref);
        return h.DisposeWorld(world, fail, code);
    }

    static PF_Err Copy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst,
                       PF_Rect* src_rect, PF_Rect* dst_rect) {
        StrictHost& h = Host("copy");
        h.Log("copy");
        PF_Err code = PF_Err_NONE;
        const bool fail = h.Fails("copy", &code);
        h.CheckRef("copy", ref);
        PF_EffectWorld* from = h.Resolve("copy", src, StrictHost::Use::kRead);
        PF_EffectWorld* to = h.Resolve("copy", dst, StrictHost::Use::kWrite);
        if (fail) return code;
        if (from == nullptr || to == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        return CopyPixels(*from, *to, src_rect, dst_rect);
    }

    static PF_Err Fill(PF_ProgPtr ref, const PF_Pixel* color, const PF_Rect* rect,
                       PF_EffectWorld* world) {
        StrictHost& h = Host("fill");
        h.Log("fill");
        PF_Err code = PF_Err_NONE;
        const bool fail = h.Fails("fill", &code);
        h.CheckRef("fill", ref);
        PF_EffectWorld* to = h.Resolve("fill", world, StrictHost::Use::kWrite);
        if (fail) return code;
        if (to == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        return FillPixels(*to, color, rect);
    }

    static PF_Err Blend(PF_ProgPtr ref, const PF_EffectWorld* src1, const PF_EffectWorld* src2,
                        PF_Fixed ratio, PF_EffectWorld* dst) {
        StrictHost& h = Host("blend");
        h.Log("blend");
        PF_Err code = PF_Err_NONE;
        const bool fail = h.Fails("blend", &code);
        h.CheckRef("blend", ref);
        PF_EffectWorld* a = h.Resolve("blend", src1, StrictHost::Use::kRead);
        PF_EffectWorld* b = h.Resolve("blend", src2, StrictHost::Use::kRead);
        PF_EffectWorld* to = h.Resolve("blend", dst, StrictHost::Use::kWrite);
        if (fail) return code;
        if (a == nullptr || b == nullptr || to == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        return BlendPixels(*a, *b, ratio, *to);
    }

    static PF_Err TransferRect(PF_ProgPtr ref, PF_Quality, PF_ModeFlags m_flags, PF_Field,
                               const PF_Rect* src_rect, const PF_EffectWorld* src,
                               const PF_CompositeMode* mode, const PF_MaskWorld* mask,
                               A_long dest_x, A_long dest_y, PF_EffectWorld* dst) {
        StrictHost& h = Host("transfer_rect");
        h.Log("transfer_rect");
        PF_Err code = PF_Err_NONE;
        const bool fail = h.Fails("transfer_rect", &code);
        h.CheckRef("transfer_rect", ref);
        PF_EffectWorld* from = h.Resolve("transfer_rect", src, StrictHost::Use::kRead);
        PF_EffectWorld* to = h.Resolve("transfer_rect", dst, StrictHost::Use::kWrite);
        if (mode == nullptr) h.Violation("transfer_rect without a composite mode");
        if (fail) return code;
        // Straight alpha and no mask: all this host composites.
        if (from == nullptr || to == nullptr || mode == nullptr || mask != nullptr ||
            m_flags != PF_MF_Alpha_STRAIGHT) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        return TransferPixels(*from, src_rect, *mode, dest_x, dest_y, *to);
    }

    static PF_Handle NewHandle(A_u_longlong size) {
        StrictHost& h = Host("host_new_handle");
        h.Log("host_new_handle");
        PF_Err code = PF_Err_NONE;
        if (h.Fails("host_new_handle", &code)) return nullptr;
        return h.NewHandle(size);
    }

    static void DisposeHandle(PF_Handle handle) {
        StrictHost& h = Host("host_dispose_handle");
        h.Log("host_dispose_handle");
        h.DisposeHandle(handle);
    }

    static A_long Sprintf(char* buffer, const char* format, ...) {
        StrictHost& h = Host("sprintf");
        h.Log("sprintf");
        if (buffer == nullptr || format == nullptr) {
            h.Violation("sprintf with a null buffer or format");
            return -1;
        }
        va_list args;
        va_start(args, format);
        va_list again;
        va_copy(again, args);
        const int n = std::vsnprintf(nullptr, 0, format, args);
        va_end(args);
        std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, again);
        va_end(again);
        WriteText(h, "sprintf", buffer, text, h.out_data_.return_msg, Report);
        return n;
    }

    static char* Strcpy(char* dest, const char* src) {
        StrictHost& h = Host("strcpy");
        h.Log("strcpy");
        if (dest == nullptr || src == nullptr) {
            h.Violation("strcpy with a null argument");
            return dest;
        }
        WriteText(h, "strcpy", dest, src, h.out_data_.return_msg, Report);
        return dest;
    }

    static double Sqrt(double x) {
        Host("sqrt").Log("sqrt");
        return std::sqrt(x);
    }

    static SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
        StrictHost& h = Host("AcquireSuite");
        h.Log("AcquireSuite");
        PF_Err code = PF_Err_NONE;
        const bool fail = h.Fails("AcquireSuite", &code);
        if (suite == nullptr) {
            h.Violation("AcquireSuite without a place for the suite");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        *suite = nullptr;
        if (fail) return h.fault_null_suite_ ? kSPNoError : code;
        if (name == nullptr || std::strcmp(name, kPFParamUtilsSuite) != 0 ||
            version != kPFParamUtilsSuiteVersion2) {
            return PF_Err_BAD_CALLBACK_PARAM;  // not offered
        }
        ++h.held_suites_[{name, version}];
        *suite = &h.param_utils_;
        return kSPNoError;
    }

    static SPErr ReleaseSuite(const char* name, A_long version) {
        StrictHost& h = Host("ReleaseSuite");
        h.Log("ReleaseSuite");
        const std::string suite_name = name ? name : "(null)";
        auto it = h.held_suites_.find({suite_name, version});
        if (it == h.held_suites_.end() || it->second == 0) {
            h.Violation("releases \"" + suite_name + "\" version " + std::to_string(version) +
                        ", which it does not hold");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        --it->second;
        return kSPNoError;
    }

    static PF_Err UpdateParamUI(PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef* def) {
        StrictHost& h = Host("PF_UpdateParamUI");
        h.Log("PF_UpdateParamUI");
        PF_Err code = PF_Err_NONE;
        const bool fail = h.Fails("PF_UpdateParamUI", &code);
        h.CheckRef("PF_UpdateParamUI", ref);
        auto held = h.held_suites_.find({kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2});
        if (held == h.held_suites_.end() || held->second == 0) {
            h.Violation("PF_UpdateParamUI called without holding \"" kPFParamUtilsSuite "\"");
        }
        if (h.instance_ == nullptr || def == nullptr || index < 1 ||
            static_cast<std::size_t>(index) >= StrictInstance::kControls) {
            h.Violation("PF_UpdateParamUI for control " + std::to_string(index) +
                        (def == nullptr ? " without a definition" : "") +
                        (h.instance_ == nullptr ? " outside an instance's command" : ""));
            return PF_Err_INVALID_INDEX;
        }
        if (fail) return code;
        h.instance_->ui_flags_[static_cast<std::size_t>(index)] = def->ui_flags;
        return PF_Err_NONE;
    }
};

void StrictCallbacks::Install(StrictHost& host) {
    host.utils_.new_world = Callbacks::NewWorld;
    host.utils_.dispose_world = Callbacks::DisposeWorld;
    host.utils_.copy = Callbacks::Copy;
    host.utils_.fill = Callbacks::Fill;
    host.utils_.blend = Callbacks::Blend;
    host.utils_.transfer_rect = Callbacks::TransferRect;
    host.utils_.host_new_handle = Callbacks::NewHandle;
    host.utils_.host_dispose_handle = Callbacks::DisposeHandle;
    host.utils_.ansi.sqrt = Callbacks::Sqrt;
    host.utils_.ansi.sprintf = Callbacks::Sprintf;
    host.utils_.ansi.strcpy = Callbacks::Strcpy;
    host.basic_.AcquireSuite = Callbacks::AcquireSuite;
    host.basic_.ReleaseSuite = Callbacks::ReleaseSuite;
    host.param_utils_.PF_UpdateParamUI = Callbacks::UpdateParamUI;
    host.in_data_.inter.add_param = Callbacks::AddParam;
}

}  // namespace refhost::strict
