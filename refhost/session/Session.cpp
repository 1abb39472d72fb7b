#include "refhost/session/Session.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "refhost/pixels/PixelOps.h"
#include "refhost/world/World.h"

namespace refhost {
namespace {

thread_local Session* current_session = nullptr;

// Makes a session current for the callbacks of one command.
class CurrentSession {
public:
    explicit CurrentSession(Session* session) : previous_(current_session) {
        current_session = session;
    }
    ~CurrentSession() { current_session = previous_; }
    CurrentSession(const CurrentSession&) = delete;
    CurrentSession& operator=(const CurrentSession&) = delete;

private:
    Session* previous_;
};

EffectInstance* InstanceOf(PF_ProgPtr effect_ref) {
    return reinterpret_cast<EffectInstance*>(effect_ref);
}

}  // namespace

// The host's callbacks. The effect_ref of a command is its EffectInstance
// (null for global commands).
struct SessionCallbacks {
    static Session& Current() { return *current_session; }

    static PF_Err AddParam(PF_ProgPtr, PF_ParamIndex index, PF_ParamDef* def) {
        EffectInstance* instance = Current().declaring_;
        if (instance == nullptr || def == nullptr || index != -1) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        instance->controls_.push_back(*def);
        instance->ui_flags_.push_back(def->ui_flags);
        return PF_Err_NONE;
    }

    static PF_Err NewWorld(PF_ProgPtr, A_long width, A_long height, A_long flags,
                           PF_EffectWorld* world) {
        const PF_Err err = refhost::NewWorld(width, height, flags, world);
        if (err == PF_Err_NONE) {
            ++Current().counts_.worlds;
        }
        return err;
    }

    static PF_Err DisposeWorld(PF_ProgPtr, PF_EffectWorld* world) {
        const PF_Err err = refhost::DisposeWorld(world);
        if (err == PF_Err_NONE) {
            --Current().counts_.worlds;
        }
        return err;
    }

    static PF_Err Copy(PF_ProgPtr, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_rect,
                       PF_Rect* dst_rect) {
        if (src == nullptr || dst == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        return CopyPixels(*src, *dst, src_rect, dst_rect);
    }

    static PF_Err Fill(PF_ProgPtr, const PF_Pixel* color, const PF_Rect* rect,
                       PF_EffectWorld* world) {
        if (world == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        return FillPixels(*world, color, rect);
    }

    static PF_Err Blend(PF_ProgPtr, const PF_EffectWorld* src1, const PF_EffectWorld* src2,
                        PF_Fixed ratio, PF_EffectWorld* dst) {
        if (src1 == nullptr || src2 == nullptr || dst == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        return BlendPixels(*src1, *src2, ratio, *dst);
    }

    static PF_Err TransferRect(PF_ProgPtr, PF_Quality, PF_ModeFlags m_flags, PF_Field,
                               const PF_Rect* src_rect, const PF_EffectWorld* src,
                               const PF_CompositeMode* mode, const PF_MaskWorld* mask,
                               A_long dest_x, A_long dest_y, PF_EffectWorld* dst) {
        // Only straight alpha and no mask: that is all this host composites.
        if (src == nullptr || dst == nullptr || mode == nullptr || mask != nullptr ||
            m_flags != PF_MF_Alpha_STRAIGHT) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        return TransferPixels(*src, src_rect, *mode, dest_x, dest_y, *dst);
    }

    static PF_Handle NewHandle(A_u_longlong size) {
        constexpr A_u_longlong kMaxHandleBytes = A_u_longlong{1} << 32;
        if (size > kMaxHandleBytes) return nullptr;
        // A handle is a master pointer to the block; both come from here.
        auto* block = new (std::nothrow) unsigned char[size == 0 ? 1 : size]();
        auto* handle = block ? new (std::nothrow) void*(block) : nullptr;
        if (handle == nullptr) {
            delete[] block;
            return nullptr;
        }
        ++Current().counts_.handles;
        return handle;
    }

    static void DisposeHandle(PF_Handle handle) {
        if (handle == nullptr) return;
        delete[] static_cast<unsigned char*>(*handle);
        delete handle;
        --Current().counts_.handles;
    }

    static A_long Sprintf(char* buffer, const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int n = std::vsprintf(buffer, format, args);
        va_end(args);
        return n;
    }

    static char* Strcpy(char* dest, const char* src) { return std::strcpy(dest, src); }

    static double Sqrt(double x) { return std::sqrt(x); }

    static SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
        if (suite == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        *suite = nullptr;
        if (name == nullptr || std::strcmp(name, kPFParamUtilsSuite) != 0 ||
            version != kPFParamUtilsSuiteVersion2) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        *suite = &Current().param_utils_;
        ++Current().counts_.suites;
        return kSPNoError;
    }

    static SPErr ReleaseSuite(const char*, A_long) {
        --Current().counts_.suites;
        return kSPNoError;
    }

    static PF_Err UpdateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex index,
                                const PF_ParamDef* def) {
        EffectInstance* instance = InstanceOf(effect_ref);
        if (instance == nullptr || def == nullptr || index < 0 ||
            static_cast<std::size_t>(index) >= instance->ui_flags_.size()) {
            return PF_Err_INVALID_INDEX;
        }
        instance->ui_flags_[static_cast<std::size_t>(index)] = def->ui_flags;
        return PF_Err_NONE;
    }
};

Session::Session(const std::string& module_path, TimeBase time)
    : module_(LoadModule(module_path)), time_(time) {
    utils_.new_world = SessionCallbacks::NewWorld;
    utils_.dispose_world = SessionCallbacks::DisposeWorld;
    utils_.copy = SessionCallbacks::Copy;
    utils_.fill = SessionCallbacks::Fill;
    utils_.blend = SessionCallbacks::Blend;
    utils_.transfer_rect = SessionCallbacks::TransferRect;
    utils_.host_new_handle = SessionCallbacks::NewHandle;
    utils_.host_dispose_handle = SessionCallbacks::DisposeHandle;
    utils_.ansi.sqrt = SessionCallbacks::Sqrt;
    utils_.ansi.sprintf = SessionCallbacks::Sprintf;
    utils_.ansi.strcpy = SessionCallbacks::Strcpy;
    basic_.AcquireSuite = SessionCallbacks::AcquireSuite;
    basic_.ReleaseSuite = SessionCallbacks::ReleaseSuite;
    param_utils_.PF_UpdateParamUI = SessionCallbacks::UpdateParamUI;

    core::InitInData(in_data_, &utils_, &basic_, time_);
    in_data_.inter.add_param = SessionCallbacks::AddParam;

    Require(Send(PF_Cmd_GLOBAL_SETUP, nullptr, nullptr), "global setup");
    set_up_ = true;
}

Session::~Session() {
    if (set_up_) {
        Send(PF_Cmd_GLOBAL_SETDOWN, nullptr, nullptr);
    }
}

PF_Err Session::Send(PF_Cmd cmd, EffectInstance* instance, PF_EffectWorld* output) {
    CurrentSession current(this);
    in_data_.effect_ref = reinterpret_cast<PF_ProgPtr>(instance);
    PF_ParamDef** params = instance && !instance->pointers_.empty() ? instance->pointers_.data()
                                                                     : nullptr;
    out_data_.return_msg[0] = '\0';
    return module_->entry()(cmd, &in_data_, &out_data_, params, output, nullptr);
}

void Session::Require(PF_Err err, const char* command) {
    if (err != PF_Err_NONE) {
        const std::string message = out_data_.return_msg;
        throw CommandError(module_->path() + ": " + command + " failed with code " +
                               std::to_string(err) + (message.empty() ? "" : ": " + message),
                           err, message);
    }
}

std::string Session::About() {
    Require(Send(PF_Cmd_ABOUT, nullptr, nullptr), "About");
    return out_data_.return_msg;
}

std::unique_ptr<EffectInstance> Session::NewInstance() {
    auto instance = std::make_unique<EffectInstance>();
    // Control 0, the input layer, is the host's own.
    PF_ParamDef layer{};
    layer.param_type = PF_Param_LAYER;
    instance->controls_.push_back(layer);
    instance->ui_flags_.push_back(0);

    declaring_ = instance.get();
    const PF_Err err = Send(PF_Cmd_PARAMS_SETUP, instance.get(), nullptr);
    declaring_ = nullptr;
    Require(err, "control setup");

    for (PF_ParamDef& def : instance->controls_) {
        instance->pointers_.push_back(&def);
    }
    return instance;
}

void Session::SetControl(EffectInstance& instance, PF_ParamIndex index, A_long value) {
    PF_ParamDef& def = instance.controls_.at(EffectInstance::Index(index));
    switch (def.param_type) {
        case PF_Param_POPUP:
            def.u.pd.value = value;
            break;
        case PF_Param_FIX_SLIDER:
            def.u.fd.value = value;
            break;
        default:
            throw std::out_of_range("control " + std::to_string(index) +
                                    " is not a popup or a slider");
    }
    if (def.flags & PF_ParamFlag_SUPERVISE) {
        Require(Send(PF_Cmd_USER_CHANGED_PARAM, &instance, nullptr), "control change");
    }
}

void Session::UpdateControlsUi(EffectInstance& instance) {
    Require(Send(PF_Cmd_UPDATE_PARAMS_UI, &instance, nullptr), "control update");
}

PF_Err Session::Render(EffectInstance& instance, const PF_EffectWorld& input,
                       PF_EffectWorld& output, A_long frame) {
    instance.controls_[0].u.ld = input;
    in_data_.current_time = frame * time_.time_step;
    in_data_.extent_hint = PF_Rect{0, 0, output.width, output.height};
    output.extent_hint = in_data_.extent_hint;
    const PF_Err err = Send(PF_Cmd_RENDER, &instance, &output);
    instance.controls_[0].u.ld = PF_EffectWorld{};
    return err;
}

}  // namespace refhost
