/*
 * Puts a recording layer between the module under test and the host core. Constructing a
 * RecordingHost opens a callback scope on its Core and runs the module's control setup, which
 * fills the controls array. After that Send passes the shared in_data, out_data and controls to
 * MainEntry, and the callbacks the module makes arrive in Core, which logs them and forwards them
 * to HostCore. Control setup needs a list for the declarations, so the core is pointed at a local
 * vector for just that command.
 */
#include "tests/support/RecordingHost.h"

#include <stdexcept>

#include "controls/ParamIndex.h"
#include "entry/MainEntry.h"
#include "global/AccumulationFrame.h"
#include "global/GlobalBlock.h"
#include "refhost/core/HostCore.h"

namespace testhost {

// Set while a host is alive and used to refuse a second one.
RecordingHost* RecordingHost::current_ = nullptr;

// The host core's callbacks, each recorded before it runs.
class RecordingHost::Core : public refhost::core::HostCore {
public:
    // Runs while the host is still being built: core_ is initialised before the call log, so the
    // constructor may keep the reference but must not record anything.
    explicit Core(RecordingHost& host)
        : HostCore({}, std::make_unique<refhost::core::PlainStorage>(0xA5)), host_(host) {}

    PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef* def) override {
        // Logged before the base call, so a call that then fails is in the log too.
        host_.Record({"add_param", {index}, {}, def ? def->name : ""});
        const PF_Err err = HostCore::AddParam(ref, index, def);
        // Unlike the log, this list holds just the declarations the base accepted.
        if (err == PF_Err_NONE) host_.added_params_.push_back(*def);
        return err;
    }

    PF_Err NewWorld(PF_ProgPtr ref, A_long width, A_long height, A_long flags,
                    PF_EffectWorld* world) override {
        host_.Record({"new_world", {width, height, flags}, {world}, {}});
        return HostCore::NewWorld(ref, width, height, flags, world);
    }

    PF_Err DisposeWorld(PF_ProgPtr ref, PF_EffectWorld* world) override {
        host_.Record({"dispose_world", {}, {world}, {}});
        return HostCore::DisposeWorld(ref, world);
    }

    PF_Err Copy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* src_rect,
                PF_Rect* dst_rect) override {
        // Rectangles are logged as given (1) or null (0), not by content: a null src_rect with a
        // real dst_rect gives values {0, 1}.
        host_.Record({"copy", {Ptr(src_rect), Ptr(dst_rect)}, {src, dst}, {}});
        return HostCore::Copy(ref, src, dst, src_rect, dst_rect);
    }

    PF_Err Fill(PF_ProgPtr ref, const PF_Pixel* color, const PF_Rect* rect,
                PF_EffectWorld* world) override {
        host_.Record({"fill", {Ptr(color), Ptr(rect)}, {world}, {}});
        return HostCore::Fill(ref, color, rect, world);
    }

    PF_Err Blend(PF_ProgPtr ref, const PF_EffectWorld* src1, const PF_EffectWorld* src2,
                 PF_Fixed ratio, PF_EffectWorld* dst) override {
        host_.Record({"blend", {ratio}, {src1, src2, dst}, {}});
        return HostCore::Blend(ref, src1, src2, ratio, dst);
    }

    PF_Err TransferRect(PF_ProgPtr ref, PF_Quality quality, PF_ModeFlags m_flags, PF_Field field,
                        const PF_Rect* src_rect, const PF_EffectWorld* src,
                        const PF_CompositeMode* mode, const PF_MaskWorld* mask, A_long dest_x,
                        A_long dest_y, PF_EffectWorld* dst) override {
        // A null mode is logged as zeros, while the base still receives the null pointer itself.
        const PF_CompositeMode m = mode ? *mode : PF_CompositeMode{};
        // Tests pick these out by position: in values, xfer is at 3, opacity at 5, the mask flag
        // at 8 and the destination at 9 and 10. The source rectangle's address travels as the
        // third entry of worlds.
        host_.Record({"transfer_rect",
                      {quality, m_flags, field, m.xfer, m.rand_seed, m.opacity, m.rgb_only,
                       m.opacity16, Ptr(mask), dest_x, dest_y},
                      {src, dst, src_rect},
                      {}});
        return HostCore::TransferRect(ref, quality, m_flags, field, src_rect, src, mode, mask,
                                      dest_x, dest_y, dst);
    }

    PF_Handle NewHandle(A_u_longlong size) override {
        host_.Record({"host_new_handle", {static_cast<std::int64_t>(size)}, {}, {}});
        return HostCore::NewHandle(size);
    }

    void DisposeHandle(PF_Handle handle) override {
        // Only the handle's address is kept, for comparison; it must not be followed once the base
        // has disposed of it.
        host_.Record({"host_dispose_handle", {}, {handle}, {}});
        HostCore::DisposeHandle(handle);
    }

    A_long Sprintf(char* buffer, const char* format, std::va_list args) override {
        // The format is logged unexpanded, because reading args here would use up the list the
        // base needs.
        host_.Record({"sprintf", {}, {}, format ? format : ""});
        return HostCore::Sprintf(buffer, format, args);
    }

    char* Strcpy(char* dest, const char* src) override {
        host_.Record({"strcpy", {}, {}, src ? src : ""});
        return HostCore::Strcpy(dest, src);
    }

    double Sqrt(double x) override {
        host_.Record({"sqrt", {}, {}, {}});
        return HostCore::Sqrt(x);
    }

    SPErr AcquireSuite(const char* name, A_long version, const void** suite) override {
        host_.Record({"AcquireSuite", {version}, {}, name ? name : ""});
        return HostCore::AcquireSuite(name, version, suite);
    }

    SPErr ReleaseSuite(const char* name, A_long version) override {
        host_.Record({"ReleaseSuite", {version}, {}, name ? name : ""});
        return HostCore::ReleaseSuite(name, version);
    }

    PF_Err UpdateParamUI(PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef* def) override {
        host_.Record({"PF_UpdateParamUI",
                      {index, def ? def->ui_flags : 0, def ? def->flags : 0},
                      {},
                      {}});
        // The base answers first, and its error is returned with no update stored. Otherwise the
        // definition is stored even when the result chosen by the test is an error.
        const PF_Err err = HostCore::UpdateParamUI(ref, index, def);
        if (err != PF_Err_NONE) return err;
        host_.ui_updates_.emplace_back(index, *def);
        return host_.update_ui_result_;
    }

private:
    static std::int64_t Ptr(const void* p) { return static_cast<std::int64_t>(p != nullptr); }

    RecordingHost& host_;
};

RecordingHost::RecordingHost() : core_(std::make_unique<Core>(*this)), in_data(core_->in_data()) {
    // Checked before current_ is touched. A constructor that throws gets no destructor call, so
    // the first host stays registered.
    if (current_ != nullptr) {
        throw std::logic_error("only one RecordingHost at a time");
    }
    current_ = this;
    // Must be open before DeclareControls, since the module calls back during its setup.
    scope_ = std::make_unique<refhost::core::CallbackScope>(*core_);
    core_->SetCommand(nullptr, &controls_);
    in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    try {
        DeclareControls();
    } catch (...) {
        // The destructor will not run after this throw, so its work is done here; otherwise no
        // later host could be built.
        scope_.reset();
        current_ = nullptr;
        throw;
    }
}

RecordingHost::~RecordingHost() {
    // The callbacks are detached while the core still exists, and only then may another host take
    // the place.
    scope_.reset();
    current_ = nullptr;
}

void RecordingHost::DeclareControls() {
    PF_OutData scratch{};
    std::vector<PF_ParamDef> declared;
    core_->SetCommand(&declared, &controls_);
    const PF_Err err =
        MainEntry(PF_Cmd_PARAMS_SETUP, &in_data, &scratch, controls_.Pointers(), nullptr, nullptr);
    // Comes before the error check because declared is a local: a throw with the core still
    // pointing at it would leave a dangling pointer.
    core_->SetCommand(nullptr, &controls_);
    if (err != PF_Err_NONE) {
        throw std::runtime_error("the module's control setup failed with code " +
                                 std::to_string(err));
    }
    controls_.Rebuild(declared);
    calls_.clear();
    added_params_.clear();
}

// A control setup sent here stays in the call log and adds to added_params_, unlike the one at
// construction. If it fails, the controls array keeps its earlier contents.
PF_Err RecordingHost::Send(PF_Cmd cmd, PF_EffectWorld* output) {
    if (cmd != PF_Cmd_PARAMS_SETUP) {
        return MainEntry(cmd, &in_data, &out_data, controls_.Pointers(), output, nullptr);
    }
    std::vector<PF_ParamDef> declared;
    core_->SetCommand(&declared, &controls_);
    const PF_Err err = MainEntry(cmd, &in_data, &out_data, controls_.Pointers(), output, nullptr);
    core_->SetCommand(nullptr, &controls_);
    if (err == PF_Err_NONE) controls_.Rebuild(declared);
    return err;
}

void RecordingHost::SetInstance(A_long value) { controls_.SetValue(kParamInstance, value); }
void RecordingHost::SetTransfer(A_long value) { controls_.SetValue(kParamTransfer, value); }
void RecordingHost::SetAccumulation(PF_Fixed value) {
    controls_.SetValue(kParamAccumulation, value);
}
void RecordingHost::SetClearTo(A_long value) { controls_.SetValue(kParamClearTo, value); }

void RecordingHost::FailNth(const std::string& callback, int nth, PF_Err code) {
    // Values below 1 become 0 before the cast; -1 would otherwise turn into 18446744073709551615.
    core_->faults().Arm(callback, nth < 1 ? 0 : static_cast<std::uint64_t>(nth), code);
}

int RecordingHost::LiveHandles() const { return core_->Counts().handles; }
int RecordingHost::LiveWorlds() const { return core_->Counts().worlds; }
int RecordingHost::AcquiredSuites() const { return core_->Counts().suites; }

// Returns copies, so the result stays usable after ClearCalls or further commands.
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

// Reads the global data that commands leave in out_data. The setup at construction writes to a
// scratch record instead, so this is null on a new host. The pointer leads into the module's own
// block and must not outlive it.
PF_EffectWorld* RecordingHost::Accumulation() {
    if (out_data.global_data == nullptr) {
        return nullptr;
    }
    return AccumulationFrame(*BlockOf(out_data.global_data));
}

}  // namespace testhost
