// Global setup and setdown: the shared block's creation and release.
#include <gtest/gtest.h>

#include "VorlantVersion.h"
#include "global/GlobalBlock.h"
#include "refhost/world/World.h"
#include "tests/support/RecordingHost.h"

namespace {

using testhost::RecordingHost;

// The host's packing of a version: major, minor, bug fix, stage, build.
constexpr A_u_long PackedVersion(A_u_long major, A_u_long minor, A_u_long bug, A_u_long stage,
                                 A_u_long build) {
    // Build takes bits 0 to 8, stage 9 and 10, bug 11 to 14, minor 15 to 18, and major starts at
    // 19. Nothing is masked, so an oversized value would spill into the next field. For 1.6.0,
    // stage 3: 0x80000 | 0x30000 | 0x600 = 0xB0600.
    return major << 19 | minor << 15 | bug << 11 | stage << 9 | build;
}

TEST(GlobalSetup, TheVersionIsPackedAsTheHostReadsIt) {
    // 1.6.0, release stage (3), build 0.
    EXPECT_EQ(PackedVersion(1, 6, 0, 3, 0), 0x000B0600u);
    // Every field at its largest fills all 23 bits, which shows that the fields neither overlap
    // nor leave gaps.
    EXPECT_EQ(PackedVersion(15, 15, 15, 3, 511), 0x007FFFFFu);
}

TEST(GlobalSetup, CreatesTheBlockAndReportsFlagsAndVersion) {
    RecordingHost host;
    EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    EXPECT_EQ(host.out_data.out_flags, 0x06200004);
    // The project's version, from the build.
    EXPECT_EQ(host.out_data.my_version,
              PackedVersion(VORLANT_VERSION_MAJOR, VORLANT_VERSION_MINOR, VORLANT_VERSION_BUG,
                            VORLANT_VERSION_STAGE, VORLANT_VERSION_BUILD));
    ASSERT_NE(host.out_data.global_data, nullptr);
    // Setup makes no frame; that waits for a render.
    EXPECT_EQ(BlockOf(host.out_data.global_data)->allocated, 0);
    const auto handles = host.CallsNamed("host_new_handle");
    ASSERT_EQ(handles.size(), 1u);
    // The one handle requested must have exactly the block's size.
    EXPECT_EQ(handles[0].values[0], static_cast<std::int64_t>(sizeof(GlobalBlock)));
    EXPECT_EQ(host.LiveHandles(), 1);
}

// Setup must add its flags with OR: 0x06200004 with the host's 1 gives 0x06200005, where a plain
// assignment would lose the 1.
TEST(GlobalSetup, KeepsFlagsTheHostAlreadySet) {
    RecordingHost host;
    host.out_data.out_flags = 1;
    host.Send(PF_Cmd_GLOBAL_SETUP);
    EXPECT_EQ(host.out_data.out_flags, 0x06200005);
}

TEST(GlobalSetup, FailingAllocatorGives517WithMessage) {
    RecordingHost host;
    // The allocator returns a handle, not an error code, so the code given here is 0.
    host.FailNth("host_new_handle", 1, 0);
    EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Interrupt_CANCEL);
    EXPECT_STREQ(host.out_data.return_msg, "No enough memory for Vorlant");
    // Differs from the successful value by 0x02000000 alone: the other flags are reported even
    // when the allocation fails.
    EXPECT_EQ(host.out_data.out_flags, 0x04200004);  // deep-colour bit not reported
    EXPECT_EQ(host.out_data.global_data, nullptr);
    EXPECT_EQ(host.LiveHandles(), 0);
}

TEST(GlobalSetdown, WithoutRenderFreesOnlyTheHandle) {
    RecordingHost host;
    host.Send(PF_Cmd_GLOBAL_SETUP);
    // Drops setup's allocation from the record, so the list below holds setdown's calls alone.
    host.ClearCalls();
    EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
    EXPECT_EQ(host.CallNames(), std::vector<std::string>{"host_dispose_handle"});
    EXPECT_EQ(host.out_data.global_data, nullptr);
    EXPECT_EQ(host.LiveHandles(), 0);
}

// Setdown has to accept a block that is already gone, without reaching for the host's callbacks.
TEST(GlobalSetdown, SecondSetdownCallsNothing) {
    RecordingHost host;
    host.Send(PF_Cmd_GLOBAL_SETUP);
    host.Send(PF_Cmd_GLOBAL_SETDOWN);
    host.ClearCalls();
    EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
    EXPECT_TRUE(host.CallNames().empty());
}

// Sets up and renders one Copy frame, so the block holds a frame.
void SetupWithFrame(RecordingHost& host, refhost::OwnedWorld& input,
                    refhost::OwnedWorld& output) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    host.SetInput(*input);
    // The first render creates the accumulation frame, the single live world checked below.
    ASSERT_EQ(host.Send(PF_Cmd_RENDER, output.get()), PF_Err_NONE);
    ASSERT_NE(host.Accumulation(), nullptr);
    ASSERT_EQ(host.LiveWorlds(), 1);
}

TEST(GlobalSetdown, FreesTheFrameThenTheHandle) {
    RecordingHost host;
    refhost::OwnedWorld input(4, 3, false), output(4, 3, false);
    SetupWithFrame(host, input, output);
    host.ClearCalls();
    EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
    // The order matters: the block inside the handle holds the frame's world, so freeing the
    // handle first would lose what dispose_world needs.
    EXPECT_EQ(host.CallNames(),
              (std::vector<std::string>{"dispose_world", "host_dispose_handle"}));
    EXPECT_EQ(host.LiveWorlds(), 0);
    EXPECT_EQ(host.LiveHandles(), 0);
}

// An error from the first release must not skip the second: the handle is freed regardless, and
// the host's code is returned afterwards.
TEST(GlobalSetdown, FailingDisposeStillFreesTheHandleAndReportsTheCode) {
    RecordingHost host;
    refhost::OwnedWorld input(4, 3, false), output(4, 3, false);
    SetupWithFrame(host, input, output);
    host.FailNth("dispose_world", 1, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETDOWN), PF_Err_INTERNAL_STRUCT_DAMAGED);
    // Cleared despite the error, which is why the repeated setdown below finds nothing to free and
    // reports success.
    EXPECT_EQ(host.out_data.global_data, nullptr);
    EXPECT_EQ(host.LiveHandles(), 0);
    host.ClearCalls();
    EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
    EXPECT_TRUE(host.CallNames().empty());
}

}  // namespace
