// The accumulation frame's life on its own: kept while it matches a render's
// worlds, re-made when it does not, disposed, and what a failing host call
// leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global/AccumulationFrame.h"
#include "refhost/world/World.h"
#include "tests/support/RecordingHost.h"

namespace {

using refhost::OwnedWorld;
using testhost::RecordingHost;

// Size and depth of a world; deep means 16 bits a channel instead of 8. An empty {} stands where a
// row has no frame to describe.
struct Shape {
    A_long width, height;
    bool deep;
};

// One call of ReadyAccumulationFrame: the state before it, the worlds it is given, and the result,
// host calls and frame expected after it.
struct ReadyCase {
    const char* what;
    bool has_frame;
    Shape frame, input, output;
    const char* failing;  // callback made to fail, or null
    PF_Err code;
    // Expected value of the call's out parameter; not compared in the row where new_world fails.
    bool made;
    std::vector<std::string> calls;
    bool frame_after;  // the block holds a frame afterwards
    Shape after;
};

// The rows pin down an uneven rule: a frame is kept if it has the input's size and the output's
// depth, but a new one takes both from the output. So a deep 4x3 frame stays for a 4x3 input
// although the output is 6x2, while a 5x3 frame is replaced by a 6x2 one.
const ReadyCase kReadyCases[] = {
    {"no frame yet", false, {}, {4, 3, false}, {4, 3, false}, nullptr, 0, true,
     {"new_world"}, true, {4, 3, false}},
    {"input's size and output's depth: kept", true, {4, 3, true}, {4, 3, false}, {6, 2, true},
     nullptr, 0, false, {}, true, {4, 3, true}},
    {"another size: re-made with the output's", true, {5, 3, false}, {4, 3, false},
     {6, 2, false}, nullptr, 0, true, {"dispose_world", "new_world"}, true, {6, 2, false}},
    {"another depth: re-made", true, {4, 3, false}, {4, 3, false}, {4, 3, true}, nullptr, 0,
     true, {"dispose_world", "new_world"}, true, {4, 3, true}},
    {"new_world fails: no frame", true, {5, 3, false}, {4, 3, false}, {4, 3, false},
     "new_world", PF_Err_OUT_OF_MEMORY, false, {"dispose_world", "new_world"}, false, {}},
    {"dispose_world fails: the old frame is gone anyway", true, {5, 3, false}, {4, 3, false},
     {4, 3, false}, "dispose_world", 1234, true, {"dispose_world", "new_world"}, true,
     {4, 3, false}},
};

// Builds the starting state through the host's own callback, without the function under test.
GlobalBlock BlockWith(RecordingHost& host, bool has_frame, Shape frame) {
    GlobalBlock block{};
    if (has_frame) {
        EXPECT_EQ(host.in_data.utils->new_world(
                      host.in_data.effect_ref, frame.width, frame.height,
                      frame.deep ? PF_NewWorldFlag_DEEP_PIXELS : PF_NewWorldFlag_NONE,
                      &block.accumulation),
                  PF_Err_NONE);
        // The direct new_world call fills in the world only; this mark is what makes the block
        // count as holding it.
        block.allocated = 1;
    }
    // Forgets the setup's new_world, so the tests see just the calls made afterwards.
    host.ClearCalls();
    return block;
}

TEST(AccumulationFrame, ReadyKeepsOrRemakesTheFrame) {
    for (const ReadyCase& c : kReadyCases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        GlobalBlock block = BlockWith(host, c.has_frame, c.frame);
        // Armed after BlockWith, or the new_world failure would strike the setup's own call.
        if (c.failing) host.FailNth(c.failing, 1, c.code);
        OwnedWorld input(c.input.width, c.input.height, c.input.deep);
        OwnedWorld output(c.output.width, c.output.height, c.output.deep);
        const bool fails = c.failing && std::string(c.failing) == "new_world";
        const bool dispose_fails = c.failing && std::string(c.failing) == "dispose_world";
        // Starts as the opposite of the expected value, so a call that never writes it fails the
        // comparison.
        bool made = !c.made;
        // Only a new_world failure is returned. The 1234 from dispose_world is dropped, because a
        // new frame was still made.
        EXPECT_EQ(ReadyAccumulationFrame(host.in_data, block, *input, *output, &made),
                  fails ? c.code : PF_Err_NONE);
        if (!fails) {
            EXPECT_EQ(made, c.made);
        }
        EXPECT_EQ(host.CallNames(), c.calls);
        const PF_EffectWorld* frame = AccumulationFrame(block);
        ASSERT_EQ(frame != nullptr, c.frame_after);
        if (frame) {
            EXPECT_EQ(frame->width, c.after.width);
            EXPECT_EQ(frame->height, c.after.height);
            EXPECT_EQ(refhost::IsDeep(*frame), c.after.deep);
        }
        // Also runs on rows left without a frame, where disposing must succeed. In the
        // dispose_world row the failure was spent on the first call, so this one succeeds.
        EXPECT_EQ(DisposeAccumulationFrame(host.in_data, block), PF_Err_NONE);
        EXPECT_EQ(AccumulationFrame(block), nullptr);
        // A failed dispose_world still counts the world as gone in this
        // host; only the frames the block still held are the module's.
        EXPECT_EQ(host.LiveWorlds(), dispose_fails ? 1 : 0);
    }
}

// Disposing on its own passes the host's code on, unlike the re-making above, which swallows it.
// Either way the block ends up without a frame, so the same world is not disposed twice.
TEST(AccumulationFrame, DisposeReturnsTheHostsCodeAndLeavesNoFrame) {
    RecordingHost host;
    GlobalBlock empty = BlockWith(host, false, {});
    EXPECT_EQ(DisposeAccumulationFrame(host.in_data, empty), PF_Err_NONE);
    EXPECT_TRUE(host.Calls().empty()) << "nothing to dispose, nothing called";

    GlobalBlock block = BlockWith(host, true, {3, 3, false});
    host.FailNth("dispose_world", 1, 4321);
    EXPECT_EQ(DisposeAccumulationFrame(host.in_data, block), 4321);
    EXPECT_EQ(AccumulationFrame(block), nullptr);
}

}  // namespace
