// libFuzzer target: each input is read as a sequence of host commands sent
// to the module (linked in) through the strict host, with control values in
// and out of range, worlds from 0x0 up to small odd sizes with packed,
// padded and bottom-up rows, both depths, any extent hint, times before, at
// and after 0, 16-bit pixels above full scale, and an optional failing host
// call.
//
// Besides the sanitizers' own reports, it aborts when an invariant breaks:
// - the strict host reports a breach of the host's rules (guard bands,
//   ownership, suite balance, unchanged input and host records);
// - the module holds more than one handle or one world, or anything at all
//   after global setdown;
// - a command returns a code other than its due: the failed call's code as
//   the fault oracle gives it, 517 with its message for renders without a
//   global block, 516 for a render whose input and output depths differ
//   (the host refuses to copy between them), 0 otherwise;
// - a successful render leaves the output, the frame and the input other
//   than the Copy and Paste roles say (see RenderInvariants.h).
//
// Input format, one command after another: an op byte (bits 0-2 the
// command: 0 global setup or setdown, 1 control setup, 2 control change, 3
// control update, 4-6 render, 7 another selector; bit 3 new control values
// follow; bits 4-5 the instance; bit 6 a fault follows: position byte and
// code byte, its top bit for a null suite), then the command's own bytes.
// Reads past the end give 0. Before a command that uses an instance's
// controls, an instance whose control setup never ran or failed gets one
// (without a fault), as a host applies an effect before using it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "controls/ParamIndex.h"
#include "entry/MainEntry.h"
#include "fuzz/FuzzInput.h"
#include "refhost/strict/StrictHost.h"
#include "refhost/strict/FaultOracle.h"
#include "refhost/strict/RenderInvariants.h"

namespace {

using refhost::strict::GuardedWorld;
using refhost::strict::RowLayout;
using refhost::strict::StrictHost;
using refhost::strict::StrictInstance;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

const std::int32_t kRoles[] = {1, 2, 1, 2, 0, 3, -1, kMin, kMax};
const std::int32_t kTransfers[] = {0,  1,  2,  3,  4,  5,  6,  7,    8,    9,   10,  11,
                                   12, 13, 14, 15, 16, 17, 18, 19,   20,   -1,  -100,
                                   15, 19, 0,  kMin, kMax, 1 << 20};
const std::int32_t kAmounts[] = {0,       0x4000,   0x8000, 0xC000, 0x10000, 0x10001,
                                 -1,      -0x10000, 1,      0xFFFF, kMin,    kMax};
const std::int32_t kClearTo[] = {1, 2, 1, 2, 0, 3, -1, kMin};
const std::int32_t kTimes[] = {0, 1, 2, 0, -1, 1000, -1000, kMin, kMax};
const std::int32_t kOtherCommands[] = {PF_Cmd_ABOUT, PF_Cmd_DO_DIALOG, 2, 5, 6, 7, 8,
                                       10,           12,               15, 16, -1};
const PF_Err kFaultCodes[] = {PF_Err_OUT_OF_MEMORY, PF_Err_INTERNAL_STRUCT_DAMAGED,
                              PF_Err_BAD_CALLBACK_PARAM, PF_Interrupt_CANCEL, 7001, -1};
const std::size_t kPaddings[] = {0, 2, 6, 14, 30, 0, 2, 62};

constexpr int kMaxCommands = 48;

[[noreturn]] void Broken(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

bool Deep(const GuardedWorld& w) { return w.deep(); }

class CommandFuzzer {
public:
    CommandFuzzer(const std::uint8_t* data, std::size_t size) : in_(data, size), host_(MainEntry) {
        host_.OnViolation([](const std::string& v) { Broken("strict host: " + v); });
        for (auto*& instance : instances_) instance = &host_.NewInstance();
    }

    void Run() {
        for (int n = 0; n < kMaxCommands && !in_.Empty(); ++n) {
            Step();
        }
        if (set_up_) {
            host_.CancelFault();
            Expect(host_.Send(PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE, "final setdown");
        }
        if (host_.LiveHandles() != 0 || host_.LiveWorlds() != 0 || host_.HeldSuites() != 0) {
            Broken("the module still holds handles, worlds or suites after setdown");
        }
    }

private:
    void Step() {
        const std::uint8_t op = in_.Byte();
        StrictInstance& instance = *instances_[((op >> 4) & 3) % 3];
        host_.CancelFault();
        // A host applies the effect before it uses it: an instance whose
        // control setup never ran or failed gets one before anything that
        // uses its controls.
        const int command = op & 7;
        const bool uses_controls = (op & 0x08) != 0 || (command >= 2 && command <= 6);
        if (uses_controls && !instance.Ready()) {
            Finish(PF_Cmd_PARAMS_SETUP, host_.Send(PF_Cmd_PARAMS_SETUP, &instance));
        }
        if (op & 0x08) SetControls(instance);
        if (op & 0x40) {
            const std::uint64_t position = 1 + in_.Byte() % 16;
            const std::uint8_t code = in_.Byte();
            host_.FailCall(position, kFaultCodes[(code & 0x7F) % std::size(kFaultCodes)],
                           (code & 0x80) != 0);
        }
        switch (op & 7) {
            case 0: SetupOrSetdown(); break;
            case 1: Finish(PF_Cmd_PARAMS_SETUP, host_.Send(PF_Cmd_PARAMS_SETUP, &instance)); break;
            case 2:
                Finish(PF_Cmd_USER_CHANGED_PARAM, host_.Send(PF_Cmd_USER_CHANGED_PARAM, &instance));
                break;
            case 3:
                Finish(PF_Cmd_UPDATE_PARAMS_UI, host_.Send(PF_Cmd_UPDATE_PARAMS_UI, &instance));
                break;
            case 7: {
                // Selectors without a context; those with one, and global
                // setup and setdown, come only through the cases above.
                PF_Cmd cmd = in_.Pick(kOtherCommands);
                switch (cmd) {
                    case PF_Cmd_GLOBAL_SETUP:
                    case PF_Cmd_GLOBAL_SETDOWN:
                    case PF_Cmd_PARAMS_SETUP:
                    case PF_Cmd_RENDER:
                    case PF_Cmd_USER_CHANGED_PARAM:
                    case PF_Cmd_UPDATE_PARAMS_UI: cmd = PF_Cmd_DO_DIALOG; break;
                    default: break;
                }
                Finish(cmd, host_.Send(cmd));
                break;
            }
            default: Render(instance); break;
        }
    }

    void SetControls(StrictInstance& instance) {
        instance.Set(kParamInstance, in_.Pick(kRoles));
        instance.Set(kParamTransfer, in_.Pick(kTransfers));
        instance.Set(kParamAccumulation, in_.Pick(kAmounts));
        instance.Set(kParamClearTo, in_.Pick(kClearTo));
    }

    void SetupOrSetdown() {
        if (!set_up_) {
            const PF_Err err = host_.Send(PF_Cmd_GLOBAL_SETUP);
            Finish(PF_Cmd_GLOBAL_SETUP, err);
            set_up_ = err == PF_Err_NONE;
            if (set_up_ != (host_.out_data().global_data != nullptr)) {
                Broken("global_data does not match the result of global setup");
            }
            return;
        }
        Finish(PF_Cmd_GLOBAL_SETDOWN, host_.Send(PF_Cmd_GLOBAL_SETDOWN));
        set_up_ = false;
        if (host_.out_data().global_data != nullptr || host_.LiveHandles() != 0 ||
            host_.LiveWorlds() != 0) {
            Broken("global setdown left the block, a handle or a world behind");
        }
    }

    std::unique_ptr<GuardedWorld> MakeWorld(A_long width, A_long height, bool deep,
                                            std::uint8_t layout) {
        const RowLayout rows{kPaddings[layout & 7], (layout & 8) != 0, (layout & 16) == 0};
        return std::make_unique<GuardedWorld>(width, height, deep, rows);
    }

    void Render(StrictInstance& instance) {
        const A_long width = in_.Byte() % 12;
        const A_long height = in_.Byte() % 6;
        const std::uint8_t flags = in_.Byte();
        const bool deep = (flags & 1) != 0;
        A_long out_width = width, out_height = height;
        if (flags & 2) {
            out_width = in_.Byte() % 12;
            out_height = in_.Byte() % 6;
        }
        const bool out_deep = (flags & 4) ? !deep : deep;
        // Only the input may lack guard bands: it is only read, so a read past
        // its ends is AddressSanitizer's to catch.
        auto input = MakeWorld(width, height, deep, static_cast<std::uint8_t>(flags >> 3));
        const std::uint8_t out_layout = in_.Byte();
        auto output = MakeWorld(out_width, out_height, out_deep, out_layout & 15);
        if (out_layout & 16) {
            // The part of the output that holds picture, as the host says:
            // the module passes it on as the source rectangle of
            // transfer_rect, and it need not lie within any world.
            const auto edge = [this] { return static_cast<A_long>(in_.Byte() % 16) - 4; };
            const A_long left = edge(), top = edge();
            output->world().extent_hint = PF_Rect{left, top, left + edge(), top + edge()};
        }
        const std::uint16_t seed = in_.U16();
        input->FillRandom(seed, (seed & 1) != 0);
        output->FillRandom(seed ^ 0x5555u, false);
        const A_long time = in_.Pick(kTimes);

        const PF_Err err = host_.Render(instance, *input, *output, time);
        if (!set_up_ && err != PF_Interrupt_CANCEL) {
            Broken("a render without a global block returned " + std::to_string(err));
        }
        if (!set_up_ && host_.Message() != reliability::kLostAccumulationMessage) {
            Broken("a render without a global block left the message \"" + host_.Message() + "\"");
        }
        Finish(PF_Cmd_RENDER, err, Deep(*input) != Deep(*output));
        if (err == PF_Err_NONE) {
            const std::string broken = reliability::CheckRender(
                input->world(), output->world(), host_.ModuleWorlds(),
                instance.Control(kParamInstance).u.pd.value,
                instance.Control(kParamTransfer).u.pd.value);
            if (!broken.empty()) Broken(broken);
        }
    }

    // Checks the code of a command just sent and what the module holds.
    void Finish(PF_Cmd cmd, PF_Err err, bool depths_differ = false) {
        if (host_.LiveHandles() > 1 || host_.LiveWorlds() > 1 || host_.HeldSuites() != 0) {
            Broken("the module holds more than one handle or world, or a suite");
        }
        const auto& fired = host_.Fired();
        std::optional<PF_Err> due;
        if (fired && fired->command == host_.Commands()) {
            due = reliability::ExpectedCode(*fired, cmd, host_.CommandCalls());
            if (due && std::string(fired->callback) == "host_new_handle" &&
                host_.Message() != reliability::kNoMemoryMessage) {
                Broken("a failed global allocation left the message \"" + host_.Message() + "\"");
            }
        }
        if (due) {
            Expect(err, *due, std::string("a command whose ") + fired->callback + " failed");
            return;
        }
        if (cmd == PF_Cmd_RENDER) {
            if (!set_up_ || err == PF_Err_NONE) return;
            if (err == PF_Err_BAD_CALLBACK_PARAM && depths_differ) return;
        }
        Expect(err, PF_Err_NONE, "command " + std::to_string(cmd));
    }

    void Expect(PF_Err got, PF_Err due, const std::string& what) {
        if (got != due) {
            Broken(what + " returned " + std::to_string(got) + ", not " + std::to_string(due));
        }
    }

    fuzz::FuzzInput in_;
    StrictHost host_;
    StrictInstance* instances_[3];
    bool set_up_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CommandFuzzer(data, size).Run();
    return 0;
}
