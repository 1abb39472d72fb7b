// The reference implementation of every host callback, shared by all hosts
// of this project: add_param into the declarations of the control setup
// being sent, worlds and handles from a Storage, the pixel operations of
// refhost/pixels, the ANSI callbacks, "PF Param Utils Suite" version 2 as the
// one suite offered, and PF_UpdateParamUI into the controls array of the
// command's instance. It owns the host's records (in_data and its callback
// tables), the one fault injector, and the accounting of what the module
// holds: handles, worlds and suites.
//
// Faults: every failable callback (FaultInjector.h's kFailableCallbacks)
// asks the injector first, before looking at its arguments; a fault makes
// it return the fault's code having changed nothing (host_new_handle
// returns null; AcquireSuite returns the code, or success with a null suite).
//
// Decorating: a host derives, overrides the callbacks it checks or records,
// and calls HostCore's for the work. The host sends each command inside a
// CallbackScope on the core (or on itself) and tells the core which
// instance's controls the command is for (SetCommand).
//
// Threads: one command at a time, on the thread that holds the scope.
// Nothing is locked.
#ifndef VORLANT_REFHOST_CORE_HOST_CORE_H
#define VORLANT_REFHOST_CORE_HOST_CORE_H

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "refhost/core/CallbackTable.h"
#include "refhost/core/ControlArray.h"
#include "refhost/core/FaultInjector.h"
#include "refhost/core/HostCallbacks.h"
#include "refhost/core/Storage.h"
#include "refhost/pixels/PixelSettings.h"

namespace refhost {

// What the module holds from a host right now. suites is acquisitions less
// releases, so a release without its acquisition makes it negative.
struct HostCounts {
    int handles = 0;
    int worlds = 0;
    int suites = 0;
    friend bool operator==(const HostCounts&, const HostCounts&) = default;
};

namespace core {

class HostCore : public HostCallbacks {
public:
    // storage null: a PlainStorage with zeroed handles.
    explicit HostCore(TimeBase time = {}, std::unique_ptr<Storage> storage = nullptr);
    HostCore(const HostCore&) = delete;
    HostCore& operator=(const HostCore&) = delete;

    PF_InData& in_data() { return records_.in_data; }
    const PF_InData& in_data() const { return records_.in_data; }

    // The command about to be sent: add_param appends to declaring (only
    // during control setup; null refuses add_param), PF_UpdateParamUI sets
    // the UI flags in controls (null refuses it). Both must outlive the
    // command; the core keeps them until the next SetCommand.
    void SetCommand(std::vector<PF_ParamDef>* declaring, ControlArray* controls) {
        declaring_ = declaring;
        controls_ = controls;
    }

    // The pixel settings this host's copy, fill, blend and transfer_rect run
    // with; until set, the process-wide ones (PixelSettings.h).
    void SetPixelSettings(const PixelSettings& settings) { pixel_settings_ = settings; }

    FaultInjector& faults() { return faults_; }
    HostCounts Counts() const { return counts_; }
    // Acquisitions of a suite not yet released.
    int Held(const std::string& suite, A_long version) const;
    // The suites still held, as (name, version) and count.
    const std::map<std::pair<std::string, A_long>, int>& HeldSuites() const { return held_; }
    // Forgets every suite still held (after a host has reported them).
    void ForgetHeldSuites();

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
    // Straight alpha and no mask only: anything else is refused.
    PF_Err TransferRect(PF_ProgPtr effect_ref, PF_Quality quality, PF_ModeFlags m_flags,
                        PF_Field field, const PF_Rect* src_rect, const PF_EffectWorld* src,
                        const PF_CompositeMode* mode, const PF_MaskWorld* mask, A_long dest_x,
                        A_long dest_y, PF_EffectWorld* dst) override;
    PF_Handle NewHandle(A_u_longlong size) override;
    void DisposeHandle(PF_Handle handle) override;
    // Writes as the C library does: the caller's buffer must be big enough.
    A_long Sprintf(char* buffer, const char* format, std::va_list args) override;
    char* Strcpy(char* dest, const char* src) override;
    double Sqrt(double x) override;
    SPErr AcquireSuite(const char* name, A_long version, const void** suite) override;
    SPErr ReleaseSuite(const char* name, A_long version) override;
    PF_Err UpdateParamUI(PF_ProgPtr effect_ref, PF_ParamIndex index,
                         const PF_ParamDef* def) override;

protected:
    // Counts one call of a failable callback with the injector and returns
    // the fault it is to fail with; calls OnFault when one fires.
    std::optional<Fault> Due(const char* callback);
    // A fault fired at callback (for a host that reports where).
    virtual void OnFault(const char* /*callback*/, const Fault& /*fault*/) {}

    Storage& storage() { return *storage_; }
    const Storage& storage() const { return *storage_; }
    ControlArray* command_controls() const { return controls_; }
    PF_ParamUtilsSuite2& param_utils() { return records_.param_utils; }
    HostRecords& records() { return records_; }

private:
    HostRecords records_;
    std::unique_ptr<Storage> storage_;
    FaultInjector faults_;
    HostCounts counts_;
    std::map<std::pair<std::string, A_long>, int> held_;
    std::vector<PF_ParamDef>* declaring_ = nullptr;
    ControlArray* controls_ = nullptr;
    std::optional<PixelSettings> pixel_settings_;
};

}  // namespace core
}  // namespace refhost

#endif
