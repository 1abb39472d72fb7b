/*
 * Turns a step into one command to the strict host, or two when the instance still needs its
 * control setup, and into a line of text for test messages. Send readies the instance, writes the
 * step's control values, and then either forwards the command or builds two new guarded worlds and
 * renders. Those worlds stay in the runner after the call, so a test can inspect them until the
 * next render replaces them.
 */
#include "tests/reliability/CommandSequence.h"

#include <sstream>

#include "refhost/strict/RenderInvariants.h"

namespace reliability {
namespace {

using refhost::strict::GuardedWorld;
using refhost::strict::RowLayout;

const char* KindName(Step::Kind kind) {
    switch (kind) {
        case Step::Kind::kSetup: return "global setup";
        case Step::Kind::kSetdown: return "global setdown";
        case Step::Kind::kControlSetup: return "control setup";
        case Step::Kind::kControlChange: return "control change";
        case Step::Kind::kUiUpdate: return "control update";
        case Step::Kind::kRender: return "render";
    }
    return "?";
}

// Worlds are laid out in turn packed, padded and bottom-up.
RowLayout LayoutFor(std::size_t index) {
    // Index 0 gives padded, 1 bottom-up, 2 packed, and 3 padded again.
    constexpr RowLayout kLayouts[] = {refhost::strict::kPadded, refhost::strict::kBottomUp,
                                      refhost::strict::kPacked};
    return kLayouts[index % 3];
}

std::unique_ptr<GuardedWorld> MakeWorld(const WorldShape& shape, std::size_t index,
                                        std::uint32_t seed) {
    auto world = std::make_unique<GuardedWorld>(shape.width, shape.height, shape.deep,
                                                LayoutFor(index));
    world->FillRandom(seed);
    return world;
}

}  // namespace

PF_Cmd CommandOf(Step::Kind kind) {
    switch (kind) {
        case Step::Kind::kSetup: return PF_Cmd_GLOBAL_SETUP;
        case Step::Kind::kSetdown: return PF_Cmd_GLOBAL_SETDOWN;
        case Step::Kind::kControlSetup: return PF_Cmd_PARAMS_SETUP;
        case Step::Kind::kControlChange: return PF_Cmd_USER_CHANGED_PARAM;
        case Step::Kind::kUiUpdate: return PF_Cmd_UPDATE_PARAMS_UI;
        case Step::Kind::kRender: return PF_Cmd_RENDER;
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return PF_Cmd_ABOUT;
}

std::string Describe(const Step& step) {
    std::ostringstream out;
    out << KindName(step.kind) << " on instance " << step.instance;
    if (step.kind == Step::Kind::kRender || step.kind == Step::Kind::kControlChange ||
        step.kind == Step::Kind::kUiUpdate) {
        // The hex flag sticks to the stream, so std::dec has to follow the accumulation; without
        // it Clear To, and the time of a render, would print in hex too.
        out << " (Instance " << step.role << ", Transfer " << step.transfer << ", Accumulation 0x"
            << std::hex << step.accumulation << std::dec << ", Clear To " << step.clear_to << ")";
    }
    if (step.kind == Step::Kind::kRender) {
        // Headers without pixels, built only to hand depth and size to Shape.
        const PF_EffectWorld in{step.input.deep ? PF_WorldFlag_DEEP : 0, nullptr, 0,
                                step.input.width, step.input.height, {}, nullptr};
        const PF_EffectWorld o{step.output.deep ? PF_WorldFlag_DEEP : 0, nullptr, 0,
                               step.output.width, step.output.height, {}, nullptr};
        out << " of " << Shape(in) << " into " << Shape(o) << " at time " << step.time;
    }
    return out.str();
}

// Keeps a reference to the host and the addresses of two of its instances, so the host must
// outlive the runner.
SequenceRunner::SequenceRunner(refhost::strict::StrictHost& host)
    : host_(host), instances_{&host.NewInstance(), &host.NewInstance()} {}

PF_Err SequenceRunner::Send(const Step& step, std::size_t index) {
    refhost::strict::StrictInstance& instance = *instances_[step.instance];
    const bool uses_controls = step.kind == Step::Kind::kControlChange ||
                               step.kind == Step::Kind::kUiUpdate ||
                               step.kind == Step::Kind::kRender;
    if (uses_controls && !instance.Ready()) {
        // A host applies the effect before it uses it: an instance whose
        // control setup failed gets another one first.
        const PF_Err err = host_.Send(PF_Cmd_PARAMS_SETUP, &instance);
        // The step's own command is not sent in this case: the caller gets the setup's code, and
        // LastRender still holds the earlier worlds.
        if (err != PF_Err_NONE) return err;
    }
    // An instance that is not ready, as before its first control setup, is left without the step's
    // values.
    if (instance.Ready()) {
        instance.Set(kParamInstance, step.role);
        instance.Set(kParamTransfer, step.transfer);
        instance.Set(kParamAccumulation, step.accumulation);
        instance.Set(kParamClearTo, step.clear_to);
    }
    switch (step.kind) {
        case Step::Kind::kSetup:
        // Global commands go out without an instance, even though the step names one.
        case Step::Kind::kSetdown: return host_.Send(CommandOf(step.kind));
        case Step::Kind::kControlSetup:
        case Step::Kind::kControlChange:
        case Step::Kind::kUiUpdate: return host_.Send(CommandOf(step.kind), &instance);
        case Step::Kind::kRender: break;
    }
    // Step 0 seeds its worlds with 1 and 2, step 1 with 3 and 4, so input and output never share a
    // seed. Taking index + 1 for the output also gives the two different row layouts, such as
    // padded into bottom-up at step 0.
    const auto seed = static_cast<std::uint32_t>(index);
    worlds_.input = MakeWorld(step.input, index, 2 * seed + 1);
    worlds_.output = MakeWorld(step.output, index + 1, 2 * seed + 2);
    return host_.Render(instance, *worlds_.input, *worlds_.output, step.time);
}

}  // namespace reliability
