// MainEntry's dispatch, the About and Options texts, and the per-command
// context with its suite cache.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controls/ParamIndex.h"
#include "entry/MainEntry.h"
#include "tests/support/RecordingHost.h"

namespace {

using testhost::RecordingHost;

// Every command gets a new host, so a call or write made for one selector can't be blamed on the
// next.
TEST(Dispatch, UnlistedSelectorsReturnZeroAndTouchNothing) {
    for (PF_Cmd cmd : {2, 5, 6, 7, 8, 10, 12, 15, 16, 1000, -1}) {
        RecordingHost host;
        // A non-zero fill exposes even a handler that merely clears a field; on a zeroed record
        // that write would pass unnoticed.
        std::memset(&host.out_data, 0x5A, sizeof host.out_data);
        PF_OutData before = host.out_data;
        EXPECT_EQ(host.Send(cmd), PF_Err_NONE) << "command " << cmd;
        EXPECT_EQ(std::memcmp(&before, &host.out_data, sizeof before), 0) << "command " << cmd;
        EXPECT_TRUE(host.CallNames().empty()) << "command " << cmd;
    }
}

TEST(Dispatch, MissingRecordsAreRefused) {
    RecordingHost host;
    for (PF_Cmd cmd : {PF_Cmd_ABOUT, PF_Cmd_GLOBAL_SETUP, PF_Cmd_RENDER}) {
        // MainEntry is called directly here because each record has to be null in turn while the
        // other one is valid.
        EXPECT_EQ(MainEntry(cmd, nullptr, &host.out_data, nullptr, nullptr, nullptr),
                  PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(MainEntry(cmd, &host.in_data, nullptr, nullptr, nullptr, nullptr),
                  PF_Err_BAD_CALLBACK_PARAM);
    }
    EXPECT_TRUE(host.CallNames().empty());
}

// The whole text for an empty return_msg, 198 characters with \r as the line break. The tests
// below append to it or cut after it, so it must match the formatted output character for
// character.
constexpr const char* kAboutHead =
    "Brennick 1.8.4\rVorlant, v1.6  (Wintel x64)\r"
    "Echoes and trails through one shared frame.\r\r"
    "Access a single global accumulation buffer.\r"
    "Reading the manual before using this effect is highly recommended!";

TEST(About, EmptyMessageGivesFamilyVersionAndDescription) {
    RecordingHost host;
    EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_NONE);
    EXPECT_STREQ(host.out_data.return_msg, kAboutHead);
    // Formatted by the host, into a local buffer and then into return_msg.
    const auto sprintfs = host.CallsNamed("sprintf");
    // The size is asserted, not merely expected, because the next lines index both entries.
    ASSERT_EQ(sprintfs.size(), 2u);
    EXPECT_EQ(sprintfs[0].text, "%s\r%s, v%d.%d  (%s)\r%s%s");
    EXPECT_EQ(sprintfs[1].text, "%s");
}

TEST(About, EarlierMessageIsAppendedAndTheTextCutTo255) {
    RecordingHost host;
    std::strcpy(host.out_data.return_msg, "!");
    host.Send(PF_Cmd_ABOUT);
    EXPECT_EQ(std::string(host.out_data.return_msg), std::string(kAboutHead) + "!");

    // A full but terminated message: 255 characters and the null. The 198 characters of the head
    // leave room for 57 of them, so the result is the complete head followed by x's, 255 in all.
    std::memset(host.out_data.return_msg, 'x', sizeof host.out_data.return_msg - 1);
    host.out_data.return_msg[255] = '\0';
    host.Send(PF_Cmd_ABOUT);
    const std::string text = host.out_data.return_msg;
    EXPECT_EQ(text.size(), 255u);
    // rfind with position 0 can match only at the start, which makes this a starts-with check.
    EXPECT_EQ(text.rfind(kAboutHead, 0), 0u);
    EXPECT_EQ(text.back(), 'x');
}

TEST(About, UnterminatedMessageIsReadOnlyWithinItsBuffer) {
    RecordingHost host;
    // The last byte is filled too, so no terminator exists anywhere in the buffer. A length of 255
    // afterwards shows that the handler put one in the final byte.
    std::memset(host.out_data.return_msg, 'y', sizeof host.out_data.return_msg);
    host.Send(PF_Cmd_ABOUT);
    EXPECT_EQ(std::strlen(host.out_data.return_msg), 255u);
}

TEST(Options, SaysThereAreNone) {
    RecordingHost host;
    EXPECT_EQ(host.Send(PF_Cmd_DO_DIALOG), PF_Err_NONE);
    EXPECT_STREQ(host.out_data.return_msg, "No options");
}

TEST(CommandContext, NoBasicSuiteGives516WithoutRunningTheHandler) {
    for (PF_Cmd cmd : {PF_Cmd_PARAMS_SETUP, PF_Cmd_RENDER, PF_Cmd_USER_CHANGED_PARAM,
                       PF_Cmd_UPDATE_PARAMS_UI}) {
        RecordingHost host;
        host.RemoveBasicSuite();
        EXPECT_EQ(host.Send(cmd), PF_Err_BAD_CALLBACK_PARAM) << "command " << cmd;
        // An empty call log shows that the command was refused before its handler asked the host
        // for anything.
        EXPECT_TRUE(host.CallNames().empty()) << "command " << cmd;
    }
}

TEST(SuiteCache, OneAcquisitionAndOneReleasePerCommand) {
    RecordingHost host;
    host.SetInstance(kInstancePaste);
    host.SetTransfer(kTransferScreen);
    EXPECT_EQ(host.Send(PF_Cmd_USER_CHANGED_PARAM), PF_Err_NONE);
    // Four updates against the single acquisition below show that the suite pointer is reused
    // within the command instead of being fetched for each update.
    EXPECT_EQ(host.UiUpdates().size(), 4u);
    const auto acquired = host.CallsNamed("AcquireSuite");
    const auto released = host.CallsNamed("ReleaseSuite");
    ASSERT_EQ(acquired.size(), 1u);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(acquired[0].text, "PF Param Utils Suite");
    EXPECT_EQ(acquired[0].values[0], 2);
    EXPECT_EQ(released[0].text, "PF Param Utils Suite");
    EXPECT_EQ(released[0].values[0], 2);
    // The release has to come after the last use of the suite, so it must be the final call in the
    // log.
    EXPECT_EQ(host.CallNames().back(), "ReleaseSuite");
    EXPECT_EQ(host.AcquiredSuites(), 0);

    // A second command acquires afresh.
    host.ClearCalls();
    host.Send(PF_Cmd_UPDATE_PARAMS_UI);
    EXPECT_EQ(host.CallsNamed("AcquireSuite").size(), 1u);
    EXPECT_EQ(host.AcquiredSuites(), 0);
}

TEST(SuiteCache, UnavailableSuiteGives516AndReleasesNothingItDidNotGet) {
    struct Case {
        const char* what;
        PF_Err acquire_code;  // 0: success with a null suite
    };
    for (const Case& c : {Case{"error code", 7}, Case{"null suite", 0}}) {
        RecordingHost host;
        // The first acquisition is made to fail in one of two ways. Code 0 reports success yet
        // hands out no suite, so the error code alone can't tell the command whether it may go on.
        host.FailNth("AcquireSuite", 1, c.acquire_code);
        EXPECT_EQ(host.Send(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_BAD_CALLBACK_PARAM) << c.what;
        EXPECT_TRUE(host.CallsNamed("ReleaseSuite").empty()) << c.what;
        EXPECT_TRUE(host.UiUpdates().empty()) << c.what;
        EXPECT_EQ(host.AcquiredSuites(), 0) << c.what;
    }
}

TEST(SuiteCache, AcquiredSuiteIsReleasedWhenTheCommandFails) {
    RecordingHost host;
    host.SetUpdateParamUIResult(PF_Err_INTERNAL_STRUCT_DAMAGED);
    // The handler's own error must reach the caller unchanged, and the release must still happen
    // on that path.
    EXPECT_EQ(host.Send(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.CallsNamed("ReleaseSuite").size(), 1u);
    EXPECT_EQ(host.AcquiredSuites(), 0);
}

}  // namespace
