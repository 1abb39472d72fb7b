// Command sequences for the reliability tests: a host's life with the module
// written as a list of steps, and a runner that sends them to a strict host
// with fresh guarded worlds for every render.
#ifndef VORLANT_TESTS_RELIABILITY_COMMAND_SEQUENCE_H
#define VORLANT_TESTS_RELIABILITY_COMMAND_SEQUENCE_H

#include <memory>
#include <string>
#include <vector>

#include "controls/ParamIndex.h"
#include "refhost/strict/StrictHost.h"

namespace reliability {

struct WorldShape {
    A_long width;
    A_long height;
    bool deep;
};

struct Step {
    enum class Kind { kSetup, kSetdown, kControlSetup, kControlChange, kUiUpdate, kRender };
    Kind kind;
    int instance = 0;  // which of the sequence's two instances
    // Control values set before the command.
    A_long role = kInstanceCopy;
    A_long transfer = kTransferBlend;
    PF_Fixed accumulation = 0xC000;
    A_long clear_to = kClearToTransparent;
    // Render only.
    WorldShape input{4, 3, false};
    WorldShape output{4, 3, false};
    A_long time = 1;
};

std::string Describe(const Step& step);

// The command a step sends.
PF_Cmd CommandOf(Step::Kind kind);

// The worlds of the last render a runner sent.
struct RenderWorlds {
    std::unique_ptr<refhost::strict::GuardedWorld> input;
    std::unique_ptr<refhost::strict::GuardedWorld> output;
};

// Sends steps to one strict host with two instances. A step that uses an
// instance's controls (control change, control update, render) on an
// instance whose control setup has not succeeded sends a control setup of it
// first; the sequences themselves set up each instance before using it.
class SequenceRunner {
public:
    explicit SequenceRunner(refhost::strict::StrictHost& host);

    // Sends step number index of a sequence (index seeds the pixels and picks
    // the row layout) and returns the module's code.
    PF_Err Send(const Step& step, std::size_t index);

    const RenderWorlds& LastRender() const { return worlds_; }

private:
    refhost::strict::StrictHost& host_;
    refhost::strict::StrictInstance* instances_[2];
    RenderWorlds worlds_;
};

}  // namespace reliability

#endif
