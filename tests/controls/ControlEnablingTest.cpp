// Which controls are enabled for each Instance and Transfer value.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "controls/ControlEnabling.h"
#include "controls/ParamIndex.h"
#include "tests/support/RecordingHost.h"

namespace {

using testhost::RecordingHost;

// One recorded UI update reduced to the three facts the tests compare, so an expected call can be
// written as a short row.
struct Update {
    PF_ParamIndex index;
    bool disabled;
    bool folded;  // COLLAPSE_TWIRLY in the flags passed
};

// Keeps one entry per call in recorded order, repeats included; a control updated twice appears
// twice.
std::vector<Update> Updates(const RecordingHost& host) {
    std::vector<Update> out;
    for (const auto& [index, def] : host.UiUpdates()) {
        out.push_back({index, (def.ui_flags & PF_PUI_DISABLED) != 0,
                       (def.flags & PF_ParamFlag_COLLAPSE_TWIRLY) != 0});
    }
    return out;
}

void ExpectUpdates(const RecordingHost& host, const std::vector<Update>& expected) {
    const auto got = Updates(host);
    // A fatal check, because the loop indexes both lists by the same i. It leaves only this
    // helper; the calling test carries on.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].index, expected[i].index) << "call " << i;
        EXPECT_EQ(got[i].disabled, expected[i].disabled) << "call " << i;
        EXPECT_EQ(got[i].folded, expected[i].folded) << "call " << i;
    }
}

// The host's controls start as the module declares them, some already
// folded (COLLAPSE_TWIRLY). The tests that look for the fold the module adds
// clear it first, so that only what the module passes on is seen.
void Unfold(RecordingHost& host) {
    // Starts at 1 because the declared controls have indexes 1 to 4; entry 0 is not one of them.
    for (PF_ParamIndex i = 1; i < static_cast<PF_ParamIndex>(host.ControlCount()); ++i) {
        host.Control(i).flags &= ~PF_ParamFlag_COLLAPSE_TWIRLY;
    }
}

// Index 1, Instance itself, gets no update. Of the three that do, only index 3 is a slider; 2 and
// 4 are popups, a type that keeps its flags when disabled.
TEST(ControlEnabling, CopyDisablesTheOthersAndFoldsOnlyTheSlider) {
    // Both commands must give the same updates. Each gets a new host, so the recorded calls of one
    // do not add to the other's.
    for (PF_Cmd cmd : {PF_Cmd_USER_CHANGED_PARAM, PF_Cmd_UPDATE_PARAMS_UI}) {
        RecordingHost host;
        Unfold(host);
        host.SetInstance(kInstanceCopy);
        EXPECT_EQ(host.Send(cmd), PF_Err_NONE);
        ExpectUpdates(host, {{2, true, false}, {3, true, true}, {4, true, false}});
    }
}

// Paste first enables 2, 3 and 4, then sends 4 again with the state the Transfer value calls for.
// For the two Blend modes that is enabled, hence two equal rows.
TEST(ControlEnabling, PasteWithABlendModeEnablesClearToTwice) {
    for (A_long transfer : {kTransferBlend, kTransferBlendClassic}) {
        RecordingHost host;
        Unfold(host);
        host.SetInstance(kInstancePaste);
        host.SetTransfer(transfer);
        EXPECT_EQ(host.Send(PF_Cmd_USER_CHANGED_PARAM), PF_Err_NONE);
        ExpectUpdates(host, {{2, false, false}, {3, false, false}, {4, false, false},
                             {4, false, false}});
    }
}

TEST(ControlEnabling, PasteWithAnyOtherValueEndsWithClearToDisabled) {
    // Composite modes, the separator (15), two Classic modes, and 0 and 19 just outside the
    // popup's 1 to 18. The values 1 and 16 are missing because they are the Blend modes of the
    // test above.
    for (A_long transfer : {2, 4, 14, 15, 17, 18, 0, 19}) {
        RecordingHost host;
        Unfold(host);
        host.SetInstance(kInstancePaste);
        host.SetTransfer(transfer);
        EXPECT_EQ(host.Send(PF_Cmd_UPDATE_PARAMS_UI), PF_Err_NONE) << transfer;
        ExpectUpdates(host, {{2, false, false}, {3, false, false}, {4, false, false},
                             {4, true, false}});
    }
}

TEST(ControlEnabling, AnyInstanceButCopyCountsAsPaste) {
    RecordingHost host;
    // The popup has two choices, so 7 is neither; four updates are the Paste sequence, where Copy
    // sends three.
    host.SetInstance(7);
    host.Send(PF_Cmd_UPDATE_PARAMS_UI);
    EXPECT_EQ(host.UiUpdates().size(), 4u);
}

TEST(ControlEnabling, EnablingKeepsTheHostsFlagsAndClearsOnlyTheDisabledBit) {
    RecordingHost host;
    host.SetInstance(kInstancePaste);
    // The extra bit beside the disabled one shows that enabling masks out a single bit instead of
    // zeroing the field.
    host.Control(kParamAccumulation).ui_flags = PF_PUI_DISABLED | 0x4;
    host.Control(kParamAccumulation).flags = PF_ParamFlag_COLLAPSE_TWIRLY | 0x1;
    host.Send(PF_Cmd_UPDATE_PARAMS_UI);
    // The second update of the Paste order 2, 3, 4, 4, so the one for the slider.
    const PF_ParamDef& sent = host.UiUpdates()[1].second;
    EXPECT_EQ(sent.ui_flags, 0x4);
    EXPECT_EQ(sent.flags, PF_ParamFlag_COLLAPSE_TWIRLY | 0x1);
    // The host's own record is not changed.
    EXPECT_EQ(host.Control(kParamAccumulation).ui_flags, PF_PUI_DISABLED | 0x4);
}

TEST(ControlEnabling, OnlyTheLastCallsCodeIsTheResult) {
    struct Case {
        int failing_call;
        PF_Err expected;
    };
    // A failure in call 1 or 3 is overwritten by the success of a later call; only call 4 has none
    // after it, so its 33 comes back.
    for (const Case& c : {Case{1, PF_Err_NONE}, Case{3, PF_Err_NONE}, Case{4, 33}}) {
        RecordingHost host;
        host.SetInstance(kInstancePaste);
        host.FailNth("PF_UpdateParamUI", c.failing_call, 33);
        EXPECT_EQ(host.Send(PF_Cmd_USER_CHANGED_PARAM), c.expected) << c.failing_call;
        // A failing update does not cut the sequence short, and the suites are released all the
        // same.
        EXPECT_EQ(host.CallsNamed("PF_UpdateParamUI").size(), 4u);
        EXPECT_EQ(host.AcquiredSuites(), 0);
    }
}

TEST(SetControlEnabled, FoldsEveryTypeButTheFixedOnesWhenDisabling) {
    // Types that keep their flags: layer, checkbox, colour, point, popup,
    // arbitrary data, path. Everything else folds, unknown types included.
    const std::vector<PF_ParamType> keep = {0, 4, 5, 6, 7, 11, 12};
    // Runs past both ends of the keep list: -1, 13 and 14 are not in it and must fold, as 1 to 3
    // and 8 to 10 do.
    for (PF_ParamType type = -1; type <= 14; ++type) {
        RecordingHost host;
        host.Control(kParamTransfer).param_type = type;
        // Starts from no flags, so a fold bit in the update can only come from the call under
        // test.
        host.Control(kParamTransfer).flags = 0;
        CommandContext context(&host.in_data, &host.out_data, nullptr, nullptr);
        PF_ParamDef* params[5];
        for (PF_ParamIndex i = 0; i < 5; ++i) {
            // Points at the host's own records, so the type set above is the one the function
            // reads.
            params[i] = &host.Control(i);
        }
        context.params = params;
        EXPECT_EQ(SetControlEnabled(context, kParamTransfer, false), PF_Err_NONE);
        // The function is called directly, not through a command, so the test releases the
        // context's suites itself.
        context.suites.ReleaseAll();
        const bool folds = std::find(keep.begin(), keep.end(), type) == keep.end();
        ASSERT_EQ(host.UiUpdates().size(), 1u);
        EXPECT_EQ((host.UiUpdates()[0].second.flags & PF_ParamFlag_COLLAPSE_TWIRLY) != 0, folds)
            << "type " << type;
        // The disabled bit is set for every type, folded or not.
        EXPECT_NE(host.UiUpdates()[0].second.ui_flags & PF_PUI_DISABLED, 0);
    }
}

}  // namespace
