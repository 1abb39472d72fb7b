// Fault injection at every host call: for each command sequence of the
// table, the real module file is driven through the strict host once without
// faults, then once for every failable host call of that run with just that
// call failing. Each time the command hit must return the code its failure
// calls for, suites must be released, nothing may leak, no host rule may be
// broken, and the commands after it must behave as a sound module's would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "refhost/core/FaultInjector.h"
#include "refhost/module/ModuleLoader.h"
#include "tests/reliability/CommandSequence.h"
#include "refhost/strict/FaultOracle.h"
#include "refhost/strict/RenderInvariants.h"

namespace reliability {
namespace {

using refhost::strict::StrictHost;
using Kind = Step::Kind;

// A code no host call returns on its own, so a pass-through is plain to see.
constexpr PF_Err kInjected = 7001;

Step Setup() { return {Kind::kSetup}; }
Step Setdown() { return {Kind::kSetdown}; }
Step ControlSetup(int instance) { return {Kind::kControlSetup, instance}; }

Step Change(Kind kind, A_long role, A_long transfer) {
    Step s{kind};
    s.role = role;
    s.transfer = transfer;
    return s;
}

Step Render(int instance, A_long role, A_long transfer, WorldShape input, WorldShape output,
            A_long time, A_long clear_to = kClearToTransparent) {
    Step s{Kind::kRender, instance};
    s.role = role;
    s.transfer = transfer;
    s.accumulation = 0x8000;
    s.clear_to = clear_to;
    s.input = input;
    s.output = output;
    s.time = time;
    return s;
}

std::vector<Step> ControlChanges() {
    return {Setup(),
            ControlSetup(0),
            Change(Kind::kControlChange, kInstanceCopy, kTransferBlend),
            Change(Kind::kControlChange, kInstancePaste, kTransferBlend),
            Change(Kind::kControlChange, kInstancePaste, kTransferScreen),
            Change(Kind::kUiUpdate, kInstancePaste, kTransferBlendClassic),
            Change(Kind::kUiUpdate, kInstanceCopy, kTransferScreen),
            Setdown()};
}

// Copy and Paste in every Transfer value (0 and 19 included) in one depth,
// fresh starts both ways, then a size change and worlds of unequal sizes.
void AddRenders(std::vector<Step>& steps, bool deep, A_long& time) {
    const WorldShape frame{4, 3, deep};
    steps.push_back(Render(0, kInstanceCopy, kTransferBlend, frame, frame, 0));
    for (A_long transfer = 0; transfer <= 19; ++transfer) {
        steps.push_back(Render(1, kInstancePaste, transfer, frame, frame, ++time));
    }
    steps.push_back(Render(1, kInstancePaste, kTransferScreen, frame, frame, 0));
    steps.push_back(
        Render(1, kInstancePaste, kTransferBlendClassic, frame, frame, 0, kClearToCurrentFrame));
    const WorldShape smaller{3, 2, deep}, wider{5, 4, deep};
    steps.push_back(Render(1, kInstancePaste, kTransferBlend, smaller, smaller, ++time));
    steps.push_back(Render(1, kInstancePaste, kTransferCompositeOverClassic, smaller, wider, ++time));
    steps.push_back(Render(0, kInstanceCopy, kTransferBlend, smaller, wider, ++time));
}

std::vector<Step> Renders() {
    std::vector<Step> steps{Setup(), ControlSetup(0), ControlSetup(1)};
    A_long time = 0;
    AddRenders(steps, false, time);
    AddRenders(steps, true, time);  // a change of depth re-creates the frame
    steps.push_back(Setdown());
    return steps;
}

struct Sequence {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const Sequence& sequence, std::ostream* out) {
    *out << sequence.name << " (" << sequence.steps.size() << " steps)";
}

std::vector<Sequence> Sequences() {
    return {{"Setup", {Setup(), Setdown()}},
            {"ControlSetup", {Setup(), ControlSetup(0), ControlSetup(1), Setdown()}},
            {"ControlChanges", ControlChanges()},
            {"Renders", Renders()}};
}

// The module file, loaded once for all tests.
PF_MainEntryFunc Entry() {
    static const std::unique_ptr<refhost::LoadedModule> module =
        refhost::LoadModule(refhost::DefaultModulePath());
    return module->entry();
}

std::string AllViolations(const StrictHost& host) {
    std::string text;
    for (const std::string& v : host.Violations()) text += "\n  " + v;
    return text;
}

// What a run of a sequence left behind.
struct CleanRun {
    std::vector<PF_Err> codes;
    std::vector<const char*> failable_calls;  // in order, for the run without faults
};

// The callbacks that report failure, as every host counts them.
bool Failable(const char* name) { return refhost::core::IsFailable(name); }

// Checks that hold after every step of every run, with or without a fault.
void CheckStep(const StrictHost& host, const Step& step, PF_Err code, SequenceRunner& runner) {
    ASSERT_TRUE(host.Violations().empty()) << AllViolations(host);
    EXPECT_EQ(host.HeldSuites(), 0);
    EXPECT_LE(host.LiveHandles(), 1);
    EXPECT_LE(host.LiveWorlds(), 1);
    if (step.kind == Kind::kRender && code == PF_Err_NONE) {
        const RenderWorlds& w = runner.LastRender();
        EXPECT_EQ(CheckRender(w.input->world(), w.output->world(), host.ModuleWorlds(), step.role,
                              step.transfer),
                  "");
    }
}

CleanRun RunWithoutFaults(const Sequence& sequence) {
    StrictHost host(Entry());
    SequenceRunner runner(host);
    CleanRun run;
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i) + ": " + Describe(sequence.steps[i]));
        const PF_Err code = runner.Send(sequence.steps[i], i);
        EXPECT_EQ(code, PF_Err_NONE) << host.Message();
        CheckStep(host, sequence.steps[i], code, runner);
        run.codes.push_back(code);
        for (const char* call : host.CommandCalls()) {
            if (Failable(call)) run.failable_calls.push_back(call);
        }
    }
    EXPECT_EQ(host.FailableCalls(), run.failable_calls.size());
    EXPECT_EQ(host.LiveHandles(), 0);
    EXPECT_EQ(host.LiveWorlds(), 0);
    return run;
}

// Runs the sequence with the nth failable call failing with code.
void RunWithFault(const Sequence& sequence, const CleanRun& clean, std::uint64_t nth,
                  bool null_suite = false) {
    StrictHost host(Entry());
    SequenceRunner runner(host);
    host.FailCall(nth, kInjected, null_suite);
    std::optional<std::size_t> failed_step;
    bool setup_failed = false;
    bool frame_lost = false;  // a render's new_world failed
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
        const Step& step = sequence.steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ": " + Describe(step));
        const A_long num_params = host.out_data().num_params;
        const PF_Err result = runner.Send(step, i);
        const auto& fired = host.Fired();
        const bool hit = !failed_step && fired && fired->command == host.Commands();
        if (hit) {
            failed_step = i;
            const std::optional<PF_Err> expected =
                ExpectedCode(*fired, CommandOf(step.kind), host.CommandCalls());
            EXPECT_EQ(result, expected.value_or(clean.codes[i])) << host.Message();
            if (std::strcmp(fired->callback, "host_new_handle") == 0) {
                setup_failed = true;
                EXPECT_EQ(host.Message(), kNoMemoryMessage);
                EXPECT_EQ(host.out_data().global_data, nullptr);
                EXPECT_EQ(host.out_data().out_flags & 0x06200004, 0x04200004);
            }
            if (std::strcmp(fired->callback, "add_param") == 0) {
                // The controls after the refused one are not declared, and
                // num_params keeps its earlier value.
                const auto& calls = host.CommandCalls();
                const auto after = calls.begin() + static_cast<std::ptrdiff_t>(fired->call_index) + 1;
                EXPECT_TRUE(std::none_of(after, calls.end(), [](const char* c) {
                    return std::strcmp(c, "add_param") == 0;
                }));
                EXPECT_EQ(host.out_data().num_params, num_params);
            }
            frame_lost = step.kind == Kind::kRender && std::strcmp(fired->callback, "new_world") == 0;
        } else if (step.kind == Kind::kRender && setup_failed) {
            // Without a global block every render refuses, with a message.
            EXPECT_EQ(result, PF_Interrupt_CANCEL);
            EXPECT_EQ(host.Message(), kLostAccumulationMessage);
        } else {
            EXPECT_EQ(result, clean.codes[i]) << host.Message();
            if (step.kind == Kind::kRender && frame_lost) {
                // The frame the failed render disposed is not used again: a
                // new one is made.
                const auto& calls = host.CommandCalls();
                EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                                       [](const char* c) { return std::strcmp(c, "new_world") == 0; }),
                          calls.end());
                frame_lost = false;
            }
        }
        CheckStep(host, step, result, runner);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_TRUE(failed_step.has_value()) << "the fault never fired";
    EXPECT_EQ(host.LiveHandles(), 0);
    EXPECT_EQ(host.LiveWorlds(), 0);
    EXPECT_EQ(host.HeldSuites(), 0);
    EXPECT_EQ(host.out_data().global_data, nullptr);
}

class FaultInjection : public ::testing::TestWithParam<Sequence> {};

INSTANTIATE_TEST_SUITE_P(Sequences, FaultInjection, ::testing::ValuesIn(Sequences()),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(FaultInjection, EveryHostCallFailingInTurnIsHandled) {
    const Sequence& sequence = GetParam();
    const CleanRun clean = RunWithoutFaults(sequence);
    ASSERT_FALSE(::testing::Test::HasFailure());
    ASSERT_FALSE(clean.failable_calls.empty());
    for (std::size_t n = 1; n <= clean.failable_calls.size(); ++n) {
        const char* callback = clean.failable_calls[n - 1];
        SCOPED_TRACE("failing call " + std::to_string(n) + ": " + callback);
        RunWithFault(sequence, clean, n);
        if (std::strcmp(callback, "AcquireSuite") == 0) {
            // A host may also report success but hand back no suite.
            SCOPED_TRACE("null suite");
            RunWithFault(sequence, clean, n, true);
        }
        if (::testing::Test::HasFailure()) return;  // one position's report is enough
    }
}

}  // namespace
}  // namespace reliability
