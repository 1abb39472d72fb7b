#include "tests/support/RecordingHost.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "entry/MainEntry.h"
#include "global/AccumulationFrame.h"
#include "global/GlobalBlock.h"
#include "refhost/core/InData.h"
#include "refhost/pixels/PixelOps.h"
#include "refhost/world/World.h"

namespace testhost {

RecordingHost* RecordingHost::current_ = nullptr;

// The callbacks the module sees; each records itself and forwards to the
// reference host's implementation unless a fault is due.
struct Callbacks {
    static RecordingHost& Host() { return *RecordingHost::current_; }

    static std::int64_t Ptr(const void* p) { return static_cast<std::int64_t>(p != nullptr); }

    static PF_Err AddParam(PF_ProgPtr, PF_ParamIndex index, PF_ParamDef* def) {
        PF_Err err = PF_Err_NONE;
        if (Host().Record({"add_param", {index}, {}, def ? def->name : ""}, &err)) {
            return err;
        }
        Host().added_params_.push_back(*def);
        return PF_Err_NONE;
    }

    static PF_Err NewWorld(PF_ProgPtr, A_long width, A_long height, A_long flags,
                           PF_EffectWorld* world) {
        PF_Err err = PF_Err_NONE;
        if (Host().Record({"new_world", {width, height, flags}, {world}, {}}, &err)) {
            return err;
        }
        err = refhost::NewWorld(width, height, flags, world);
        if (err == PF_Err_NONE) {
            ++Host().live_worlds_;
            if (world->host_private != nullptr) {
                Host().worlds_[world->host_private] = *world;
            }
        }
        return err;
    }

    static PF_Err DisposeWorld(PF_ProgPtr, PF_EffectWorld* world) {
        PF_Err err = PF_Err_NONE;
        if (Host().Record({"dispose_world", {}, {world}, {}}, &err)) {
            return err;
        }
        --Host().live_worlds_;
        Host().worlds_.erase(world->host_private);
        return refhost::DisposeWorld(world);
    }

    static PF_Err Copy(PF_ProgPtr, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_rect,
                       PF_Rect* dst_rect) {
        PF_Err err = PF_Err_NONE;
        if (Host().Record({"copy", {Ptr(src_rect), Ptr(dst_rect)}, {src, dst}, {}}, &err)) {
            return err;
        }
        return refhost::CopyPixels(*src, *dst, src_rect, dst_rect);
    }

    static PF_Err Fill(PF_ProgPtr, const PF_Pixel* color, const PF_Rect* rect,
                       PF_EffectWorld* world) {
        PF_Err err = PF_Err_NONE;
        if (Host().Record({"fill", {Ptr(color), Ptr(rect)}, {world}, {}}, &err)) {
            return err;
        }
        return refhost::FillPixels(*world, color, rect);
    }

    static PF_Err Blend(PF_ProgPtr, const PF_EffectWorld* src1, const PF_EffectWorld* src2,
                        PF_Fixed ratio, PF_EffectWorld* dst) {
        PF_Err err = PF_Err_NONE;
        if (Host().Record({"blend", {ratio}, {src1, src2, dst}, {}}, &err)) {
            return err;
        }
        return refhost::BlendPixels(*src1, *src2, ratio, *dst);
    }

    static PF_Err TransferRect(PF_ProgPtr, PF_Quality quality, PF_ModeFlags m_flags,
                               PF_Field field, const PF_Rect* src_rect,
                               const PF_EffectWorld* src, const PF_CompositeMode* mode,
                               const PF_MaskWorld* mask, A_long dest_x, A_long dest_y,
                               PF_EffectWorld* dst) {
        PF_Err err = PF_Err_NONE;
        const Call call{"transfer_rect",
                        {quality, m_flags, field, mode->xfer, mode->rand_seed, mode->opacity,
                         mode->rgb_only, mode->opacity16, Ptr(mask), dest_x, dest_y},
                        {src, dst, src_rect},
                        {}};
        if (Host().Record(call, &err)) {
            return err;
        }
        return refhost::TransferPixels(*src, src_rect, *mode, dest_x, dest_y, *dst);
    }

    static PF_Handle NewHandle(A_u_longlong size) {
        PF_Err err = PF_Err_NONE;
        if (Host().Record({"host_new_handle", {static_cast<std::int64_t>(size)}, {}, {}}, &err)) {
            return nullptr;
        }
        // The block starts with junk, as a real host's might.
        auto* block = new unsigned char[size];
        std::memset(block, 0xA5, size);
        ++Host().live_handles_;
        auto handle = reinterpret_cast<PF_Handle>(new void*(block));
        Host().handles_.insert(handle);
        return handle;
    }

    static void DisposeHandle(PF_Handle handle) {
        PF_Err ignored = PF_Err_NONE;
        Host().Record({"host_dispose_handle", {}, {handle}, {}}, &ignored);
        if (handle != nullptr) {
            Host().handles_.erase(handle);
            delete[] static_cast<unsigned char*>(*handle);
            delete handle;
            --Host().live_handles_;
        }
    }

    static A_long Sprintf(char* buffer, const char* format, ...) {
        PF_Err ignored = PF_Err_NONE;
        Host().Record({"sprintf", {}, {}, format}, &ignored);
        va_list args;
        va_start(args, format);
        const int n = std::vsprintf(buffer, format, args);
        va_end(args);
        return n;
    }

    static char* Strcpy(char* dest, const char* src) {
        PF_Err ignored = PF_Err_NONE;
        Host().Record({"strcpy", {}, {}, src}, &ignored);
        return std::strcpy(dest, src);
    }

    static double Sqrt(double x) {
        PF_Err ignored = PF_Err_NONE;
        Host().Record({"sqrt", {}, {}, {}}, &ignored);
        return std::sqrt(x);
    }

    static SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
        PF_Err err = PF_Err_NONE;
        if (Host().Record({"AcquireSuite", {version}, {}, name}, &err)) {
            *suite = nullptr;
            return err;
        }
        if (std::strcmp(name, kPFParamUtilsSuite) != 0 || version != kPFParamUtilsSuiteVersion2) {
            *suite = nullptr;
            return 1;
        }
        *suite = &Host().param_utils_;
        ++Host().acquired_suites_;
        return kSPNoError;
    }

    static SPErr ReleaseSuite(const char* name, A_long version) {
        PF_Err ignored = PF_Err_NONE;
        Host().Record({"ReleaseSuite", {version}, {}, name}, &ignored);
        --Host().acquired_suites_;
        return kSPNoError;
    }

    static PF_Err UpdateParamUI(PF_ProgPtr, PF_ParamIndex index, const PF_ParamDef* def) {
        PF_Err err = PF_Err_NONE;
        if (Host().Record({"PF_UpdateParamUI", {index, def->ui_flags, def->flags}, {}, {}},
                          &err)) {
            return err;
        }
        Host().ui_updates_.emplace_back(index, *def);
        return Host().update_ui_result_;
    }
};

RecordingHost::RecordingHost() {
    if (current_ != nullptr) {
        throw std::logic_error("only one RecordingHost at a time");
    }
    current_ = this;

    utils_.new_world = Callbacks::NewWorld;
    utils_.dispose_world = Callbacks::DisposeWorld;
    utils_.copy = Callbacks::Copy;
    utils_.fill = Callbacks::Fill;
    utils_.blend = Callbacks::Blend;
    utils_.transfer_rect = Callbacks::TransferRect;
    utils_.host_new_handle = Callbacks::NewHandle;
    utils_.host_dispose_handle = Callbacks::DisposeHandle;
    utils_.ansi.sqrt = Callbacks::Sqrt;
    utils_.ansi.sprintf = Callbacks::Sprintf;
    utils_.ansi.strcpy = Callbacks::Strcpy;
    basic_.AcquireSuite = Callbacks::AcquireSuite;
    basic_.ReleaseSuite = Callbacks::ReleaseSuite;
    param_utils_.PF_UpdateParamUI = Callbacks::UpdateParamUI;

    refhost::core::InitInData(in_data, &utils_, &basic_);
    in_data.inter.add_param = Callbacks::AddParam;
    in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(this);

    // The controls as the module declares them, at their defaults.
    controls_[0].param_type = PF_Param_LAYER;
    for (PF_ParamIndex i : {1, 2, 4}) {
        controls_[i].param_type = PF_Param_POPUP;
        controls_[i].u.pd.value = 1;
    }
    controls_[3].param_type = PF_Param_FIX_SLIDER;
    controls_[3].u.fd.value = 0xC000;
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        controls_[i].id = static_cast<A_long>(i);
        params_[i] = &controls_[i];
    }
}

RecordingHost::~RecordingHost() {
    for (auto& [key, world] : worlds_) {
        refhost::DisposeWorld(&world);
    }
    for (PF_Handle handle : handles_) {
        delete[] static_cast<unsigned char*>(*handle);
        delete handle;
    }
    current_ = nullptr;
}

PF_Err RecordingHost::Send(PF_Cmd cmd, PF_EffectWorld* output) {
    return MainEntry(cmd, &in_data, &out_data, params_.data(), output, nullptr);
}

void RecordingHost::FailNth(const std::string& callback, int nth, PF_Err code) {
    faults_.Arm(callback, nth < 1 ? 0 : static_cast<std::uint64_t>(nth), code);
}

bool RecordingHost::Record(Call call, PF_Err* code) {
    const std::optional<refhost::core::Fault> fault =
        faults_.Check(call.name.c_str(), refhost::core::IsFailable(call.name.c_str()));
    if (fault) *code = fault->code;
    calls_.push_back(std::move(call));
    return fault.has_value();
}

std::vector<Call> RecordingHost::CallsNamed(const std::string& name) const {
    std::vector<Call> out;
    for (const Call& call : calls_) {
        if (call.name == name) {
            out.push_back(call);
        }
    }
    return out;
}

std::vector<std::string> RecordingHost::CallNames() const {
    std::vector<std::string> out;
    for (const Call& call : calls_) {
        out.push_back(call.name);
    }
    return out;
}

PF_EffectWorld* RecordingHost::Accumulation() {
    if (out_data.global_data == nullptr) {
        return nullptr;
    }
    return AccumulationFrame(*BlockOf(out_data.global_data));
}

}  // namespace testhost
