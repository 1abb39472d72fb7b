/*
 * Carries out the callbacks the module makes and keeps the books on what it holds. Failable
 * callbacks go through Due first, so each call advances the injector's countdown even when its
 * arguments are then refused. Memory work goes to the Storage and pixel work to the pixel
 * functions, and the counts move only as those report success, apart from suites, which are
 * tracked here. SetCommand must have supplied the declarations or controls before add_param or
 * PF_UpdateParamUI can succeed.
 */
#include "refhost/core/HostCore.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "refhost/pixels/PixelOps.h"

namespace refhost::core {
namespace {

// The host's own pixel settings around one pixel operation, when it has
// them; otherwise the process-wide ones stay in force.
class PixelScope {
public:
    explicit PixelScope(const std::optional<PixelSettings>& settings) {
        // The optional lets the settings scope exist only when the host has settings; it then
        // lasts as long as this object, that is, until the pixel operation has returned.
        if (settings) scope_.emplace(*settings);
    }

private:
    std::optional<PixelSettingsScope> scope_;
};

}  // namespace

HostCore::HostCore(TimeBase time, std::unique_ptr<Storage> storage)
    : records_(time), storage_(storage ? std::move(storage) : std::make_unique<PlainStorage>()) {}

// Calling this twice for one callback would count two calls and shift the position of every fault
// armed after it.
std::optional<Fault> HostCore::Due(const char* callback) {
    const std::optional<Fault> fault = faults_.Check(callback, true);
    if (fault) OnFault(callback, *fault);
    return fault;
}

int HostCore::Held(const std::string& suite, A_long version) const {
    const auto it = held_.find({suite, version});
    return it == held_.end() ? 0 : it->second;
}

// Subtracts only what held_ records. With two acquisitions and one unmatched release, suites is 1
// and becomes -1 here, so the unmatched release stays visible.
void HostCore::ForgetHeldSuites() {
    for (const auto& entry : held_) counts_.suites -= entry.second;
    held_.clear();
}

PF_Err HostCore::AddParam(PF_ProgPtr, PF_ParamIndex index, PF_ParamDef* def) {
    const std::optional<Fault> fault = Due("add_param");
    // Only index -1 is accepted, which appends. Bad arguments win over a due fault: the call
    // returns PF_Err_BAD_CALLBACK_PARAM and the fault is used up all the same.
    if (declaring_ == nullptr || def == nullptr || index != -1) return PF_Err_BAD_CALLBACK_PARAM;
    if (fault) return fault->code;
    declaring_->push_back(*def);
    return PF_Err_NONE;
}

PF_Err HostCore::NewWorld(PF_ProgPtr, A_long width, A_long height, A_long flags,
                          PF_EffectWorld* world) {
    const std::optional<Fault> fault = Due("new_world");
    if (world == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (fault) return fault->code;
    const PF_Err err = storage_->NewWorld(width, height, flags, world);
    if (err == PF_Err_NONE) ++counts_.worlds;
    return err;
}

PF_Err HostCore::DisposeWorld(PF_ProgPtr, PF_EffectWorld* world) {
    const std::optional<Fault> fault = Due("dispose_world");
    if (world == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (fault) {
        // The call reports failure either way, but the storage decides whether the module still
        // owns the world. The count must follow that decision, or it would show a world held that
        // is not.
        if (storage_->EndsOwnershipOnFailedDispose(world)) --counts_.worlds;
        return fault->code;
    }
    const PF_Err err = storage_->DisposeWorld(world);
    if (err == PF_Err_NONE) --counts_.worlds;
    return err;
}

PF_Err HostCore::Copy(PF_ProgPtr, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_rect,
                      PF_Rect* dst_rect) {
    const std::optional<Fault> fault = Due("copy");
    // In the pixel operations a due fault wins over null arguments, the reverse of the order in
    // NewWorld and AddParam.
    if (fault) return fault->code;
    if (src == nullptr || dst == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const PixelScope pixels(pixel_settings_);
    return CopyPixels(*src, *dst, src_rect, dst_rect);
}

PF_Err HostCore::Fill(PF_ProgPtr, const PF_Pixel* color, const PF_Rect* rect,
                      PF_EffectWorld* world) {
    const std::optional<Fault> fault = Due("fill");
    if (fault) return fault->code;
    if (world == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const PixelScope pixels(pixel_settings_);
    return FillPixels(*world, color, rect);
}

PF_Err HostCore::Blend(PF_ProgPtr, const PF_EffectWorld* src1, const PF_EffectWorld* src2,
                       PF_Fixed ratio, PF_EffectWorld* dst) {
    const std::optional<Fault> fault = Due("blend");
    if (fault) return fault->code;
    if (src1 == nullptr || src2 == nullptr || dst == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const PixelScope pixels(pixel_settings_);
    return BlendPixels(*src1, *src2, ratio, *dst);
}

// Quality and field are ignored. A mask or any alpha flag other than straight is refused before a
// pixel is touched.
PF_Err HostCore::TransferRect(PF_ProgPtr, PF_Quality, PF_ModeFlags m_flags, PF_Field,
                              const PF_Rect* src_rect, const PF_EffectWorld* src,
                              const PF_CompositeMode* mode, const PF_MaskWorld* mask,
                              A_long dest_x, A_long dest_y, PF_EffectWorld* dst) {
    const std::optional<Fault> fault = Due("transfer_rect");
    if (fault) return fault->code;
    if (src == nullptr || dst == nullptr || mode == nullptr || mask != nullptr ||
        m_flags != PF_MF_Alpha_STRAIGHT) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PixelScope pixels(pixel_settings_);
    return TransferPixels(*src, src_rect, *mode, dest_x, dest_y, *dst);
}

// Null means either an injected fault or a storage that gave no handle; neither is counted.
PF_Handle HostCore::NewHandle(A_u_longlong size) {
    if (Due("host_new_handle")) return nullptr;
    PF_Handle handle = storage_->NewHandle(size);
    if (handle != nullptr) ++counts_.handles;
    return handle;
}

// Does not ask the injector, so it leaves the failable call count alone. The handle count drops
// only when the storage confirms the disposal.
void HostCore::DisposeHandle(PF_Handle handle) {
    if (storage_->DisposeHandle(handle)) --counts_.handles;
}

A_long HostCore::Sprintf(char* buffer, const char* format, std::va_list args) {
    return std::vsprintf(buffer, format, args);
}

char* HostCore::Strcpy(char* dest, const char* src) { return std::strcpy(dest, src); }

double HostCore::Sqrt(double x) { return std::sqrt(x); }

SPErr HostCore::AcquireSuite(const char* name, A_long version, const void** suite) {
    const std::optional<Fault> fault = Due("AcquireSuite");
    if (suite == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *suite = nullptr;
    // The caller's pointer is already null here, so a null_suite fault returns success with no
    // suite, and neither held_ nor the counts change.
    if (fault) return fault->null_suite ? kSPNoError : fault->code;
    if (name == nullptr || std::strcmp(name, kPFParamUtilsSuite) != 0 ||
        version != kPFParamUtilsSuiteVersion2) {
        return PF_Err_BAD_CALLBACK_PARAM;  // not offered
    }
    // Acquisitions are counted per name and version: after two acquisitions and one release the
    // entry holds 1, and the second release erases it.
    ++held_[{name, version}];
    ++counts_.suites;
    *suite = &records_.param_utils;
    return kSPNoError;
}

SPErr HostCore::ReleaseSuite(const char* name, A_long version) {
    // Lowered before the lookup, so a release that matches no acquisition returns an error and
    // still shows in the balance.
    --counts_.suites;
    const auto it = held_.find({name ? name : "", version});
    if (it == held_.end() || it->second == 0) return PF_Err_BAD_CALLBACK_PARAM;
    if (--it->second == 0) held_.erase(it);
    return kSPNoError;
}

PF_Err HostCore::UpdateParamUI(PF_ProgPtr, PF_ParamIndex index, const PF_ParamDef* def) {
    const std::optional<Fault> fault = Due("PF_UpdateParamUI");
    // The index is checked here because SetUiFlags throws when it is out of range, whereas a
    // callback reports an error code.
    if (controls_ == nullptr || def == nullptr || index < 0 ||
        static_cast<std::size_t>(index) >= controls_->size()) {
        return PF_Err_INVALID_INDEX;
    }
    if (fault) return fault->code;
    // Only the flags kept beside the control change; the definition the module sees in its
    // controls array stays as it was.
    controls_->SetUiFlags(index, def->ui_flags);
    return PF_Err_NONE;
}

}  // namespace refhost::core
