// The host core as a module sees it: the callback table reaches the host
// current on the thread, the core counts what the module holds and fails the
// call a fault is armed for without changing anything, and control setup and
// PF_UpdateParamUI go to the instance the command is for.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/core/CallbackTable.h"
#include "refhost/core/ControlArray.h"
#include "refhost/core/HostCore.h"
#include "refhost/world/World.h"

namespace {

using refhost::HostCounts;
using refhost::core::CallbackScope;
using refhost::core::ControlArray;
using refhost::core::HostCore;

// A core that only counts how often sqrt reached it.
class SqrtCounter : public HostCore {
public:
    // Counts and then passes the call on, so the caller still gets the real root.
    double Sqrt(double x) override {
        ++calls;
        return HostCore::Sqrt(x);
    }
    int calls = 0;
};

TEST(CallbackTable, ReachesTheHostOfTheInnermostScopeOnThisThread) {
    SqrtCounter outer, inner;
    // Taken from the outer host on purpose: the calls below go through this one table even when
    // the inner host is the one to be reached.
    const PF_UtilCallbacks& utils = *outer.in_data().utils;
    {
        CallbackScope a(outer);
        EXPECT_EQ(utils.ansi.sqrt(16.0), 4.0);
        {
            // While this scope lives, it hides the outer one; its end makes the outer host current
            // again. So the outer host gets the roots of 16 and 9, and the inner one only that of
            // 4.
            CallbackScope b(inner);
            utils.ansi.sqrt(4.0);
        }
        utils.ansi.sqrt(9.0);
    }
    EXPECT_EQ(outer.calls, 2);
    EXPECT_EQ(inner.calls, 1);
    // Every host's records hold the same table.
    EXPECT_EQ(inner.in_data().utils->ansi.sqrt, utils.ansi.sqrt);
    EXPECT_EQ(inner.in_data().inter.add_param, outer.in_data().inter.add_param);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(CallbackTable, ACallbackOutsideAnyCommandAborts) {
    HostCore host;
    // With no scope there is no host to answer, and the callback ends the process with a message.
    // The death test runs it in a child process, so the other tests go on.
    EXPECT_DEATH(host.in_data().utils->ansi.sqrt(2.0), "sqrt called outside any command");
}
#endif

TEST(HostCore, CountsWhatTheModuleHolds) {
    HostCore host;
    CallbackScope scope(host);
    PF_InData& in = host.in_data();
    PF_EffectWorld world{}, empty{};
    ASSERT_EQ(in.utils->new_world(nullptr, 3, 2, PF_NewWorldFlag_DEEP_PIXELS, &world), 0);
    // A world without pixels is still granted and counted, so it has to be disposed of like any
    // other.
    ASSERT_EQ(in.utils->new_world(nullptr, 0, 0, 0, &empty), 0);
    PF_Handle handle = in.utils->host_new_handle(64);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(*handle)[63], 0);  // the session's blocks start clean
    const void* suite = nullptr;
    ASSERT_EQ(in.pica_basicP->AcquireSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, &suite),
              0);
    EXPECT_NE(suite, nullptr);
    // In the order handles, worlds, suites: one block, the two worlds including the empty one, and
    // one suite.
    EXPECT_EQ(host.Counts(), (HostCounts{1, 2, 1}));

    EXPECT_EQ(in.utils->dispose_world(nullptr, &world), 0);
    EXPECT_EQ(in.utils->dispose_world(nullptr, &empty), 0);
    in.utils->host_dispose_handle(handle);
    EXPECT_EQ(in.pica_basicP->ReleaseSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2), 0);
    EXPECT_EQ(host.Counts(), (HostCounts{0, 0, 0}));

    // A release without its acquisition is refused and shows in the count.
    EXPECT_NE(in.pica_basicP->ReleaseSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2), 0);
    // The count is not held at zero, so one release too many stays visible as -1.
    EXPECT_EQ(host.Counts().suites, -1);
    // Only the one suite is offered.
    EXPECT_NE(in.pica_basicP->AcquireSuite("PF World Suite", 2, &suite), 0);
    // The pointer still held the suite acquired earlier, so this shows that a refusal overwrites
    // it with null.
    EXPECT_EQ(suite, nullptr);
}

TEST(HostCore, RefusesToFreeWhatItNeverGave) {
    HostCore host;
    CallbackScope scope(host);
    PF_InData& in = host.in_data();
    refhost::OwnedWorld theirs(2, 2, false);
    // Has the same pixel pointer as a world the host did not hand out. Freeing it would release
    // memory that the OwnedWorld frees again at the end of the test.
    PF_EffectWorld copy = *theirs;
    EXPECT_EQ(in.utils->dispose_world(nullptr, &copy), PF_Err_BAD_CALLBACK_PARAM);
    void* block = nullptr;
    // Shaped like a handle, but it is the address of a local variable. The call returns nothing,
    // so the unchanged counts and the test's survival are the only evidence of the refusal.
    in.utils->host_dispose_handle(&block);
    EXPECT_EQ(host.Counts(), (HostCounts{0, 0, 0}));
}

// Runs one armed fault per case through the callback it names, then makes the same checks on the
// error, the counts and the injector for all of them.
TEST(HostCore, AFaultFailsItsCallAndChangesNothing) {
    struct Case {
        const char* callback;
        PF_Err code;
        bool null_suite;
    };
    for (const Case& c : {Case{"new_world", 7001, false}, Case{"host_new_handle", 7001, false},
                          Case{"AcquireSuite", 7001, false}, Case{"AcquireSuite", 7001, true},
                          Case{"dispose_world", 7001, false}}) {
        SCOPED_TRACE(std::string(c.callback) + (c.null_suite ? " (null suite)" : ""));
        HostCore host;
        CallbackScope scope(host);
        PF_InData& in = host.in_data();
        PF_EffectWorld kept{};
        ASSERT_EQ(in.utils->new_world(nullptr, 2, 2, 0, &kept), 0);
        // Armed only after the world above was made, or the new_world case would spend its fault
        // on that call. Place 1 means the next call of that name.
        host.faults().Arm(c.callback, 1, c.code, c.null_suite);

        PF_EffectWorld world{};
        // Starts as something other than null, so that a null afterwards proves the call wrote it.
        const void* suite = &world;
        PF_Err err = 0;
        if (std::strcmp(c.callback, "new_world") == 0) {
            err = in.utils->new_world(nullptr, 2, 2, 0, &world);
            EXPECT_EQ(world.data, nullptr);
        } else if (std::strcmp(c.callback, "host_new_handle") == 0) {
            // This callback has no error to return; null is its only sign of failure. The code is
            // filled in by hand so that the shared check below holds.
            EXPECT_EQ(in.utils->host_new_handle(8), nullptr);
            err = c.code;
        } else if (std::strcmp(c.callback, "AcquireSuite") == 0) {
            err = in.pica_basicP->AcquireSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2,
                                               &suite);
            EXPECT_EQ(suite, nullptr);
        } else {
            err = in.utils->dispose_world(nullptr, &kept);
            EXPECT_NE(kept.data, nullptr);  // still the module's
        }
        // A null suite fault reports success although 7001 was armed, and hands back no suite: the
        // module must look at the pointer and not only at the error.
        EXPECT_EQ(err, c.null_suite ? 0 : c.code);
        // The same for each case: either nothing new was made, or the disposal failed and the
        // first world is still held.
        EXPECT_EQ(host.Counts(), (HostCounts{0, 1, 0}));
        EXPECT_FALSE(host.faults().AnyArmed());
    }
}

TEST(HostCore, ControlSetupAndUiFlagsGoToTheCommandsInstance) {
    HostCore host;
    CallbackScope scope(host);
    PF_InData& in = host.in_data();
    PF_ParamDef popup{};
    popup.param_type = PF_Param_POPUP;
    popup.ui_flags = PF_PUI_DISABLED;
    popup.u.pd.value = 2;

    // Outside control setup add_param is refused; during it, definitions
    // are appended, and only index -1 is accepted.
    EXPECT_EQ(in.inter.add_param(nullptr, -1, &popup), PF_Err_BAD_CALLBACK_PARAM);
    std::vector<PF_ParamDef> declared;
    ControlArray controls;
    // The first argument is the list add_param appends to, and null means that no control setup is
    // running. The second is the array PF_UpdateParamUI works on.
    host.SetCommand(&declared, &controls);
    EXPECT_EQ(in.inter.add_param(nullptr, -1, &popup), 0);
    EXPECT_EQ(in.inter.add_param(nullptr, 3, &popup), PF_Err_BAD_CALLBACK_PARAM);
    ASSERT_EQ(declared.size(), 1u);
    // Puts a layer control at index 0 ahead of the declared ones, so one declaration gives two
    // controls and the popup is number 1.
    controls.Rebuild(declared);
    host.SetCommand(nullptr, &controls);

    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls.Control(0).param_type, PF_Param_LAYER);
    EXPECT_EQ(controls.Control(1).u.pd.value, 2);
    EXPECT_EQ(controls.UiFlags(1), PF_PUI_DISABLED);
    EXPECT_EQ(controls.Pointers()[1], &controls.Control(1));

    const void* suite = nullptr;
    ASSERT_EQ(in.pica_basicP->AcquireSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, &suite),
              0);
    const auto& param_utils = *static_cast<const PF_ParamUtilsSuite2*>(suite);
    PF_ParamDef shown = popup;
    shown.ui_flags = 0;
    EXPECT_EQ(param_utils.PF_UpdateParamUI(nullptr, 1, &shown), 0);
    EXPECT_EQ(controls.UiFlags(1), 0);
    EXPECT_EQ(controls.Control(1).ui_flags, PF_PUI_DISABLED);  // the definition stays
    // The valid indices here are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(param_utils.PF_UpdateParamUI(nullptr, 2, &shown), PF_Err_INVALID_INDEX);
    host.SetCommand(nullptr, nullptr);
    // Index 1 was accepted a moment ago; without a command's instance there are no controls it
    // could refer to.
    EXPECT_EQ(param_utils.PF_UpdateParamUI(nullptr, 1, &shown), PF_Err_INVALID_INDEX);
}

TEST(ControlArray, SetsValuesByTheControlsType) {
    PF_ParamDef popup{}, slider{}, checkbox{};
    popup.param_type = PF_Param_POPUP;
    slider.param_type = PF_Param_FIX_SLIDER;
    checkbox.param_type = PF_Param_CHECKBOX;
    ControlArray controls;
    // The definitions take the numbers 1, 2 and 3 in this order, after the layer at 0.
    controls.Rebuild({popup, slider, checkbox});
    controls.SetValue(1, 3);
    // Stored as given, with no scaling: in the slider's 16.16 fixed point this is one half.
    controls.SetValue(2, 0x8000);
    EXPECT_EQ(controls.Control(1).u.pd.value, 3);
    EXPECT_EQ(controls.Control(2).u.fd.value, 0x8000);
    // Number 3 exists but is a checkbox, which SetValue does not take; 0 is the layer, and 4 is
    // past the end. All three throw, so a wrong number cannot go unnoticed.
    EXPECT_THROW(controls.SetValue(3, 1), std::out_of_range);
    EXPECT_THROW(controls.SetValue(0, 1), std::out_of_range);
    EXPECT_THROW(controls.SetValue(4, 1), std::out_of_range);
    controls.Reset();
    // Only the layer at index 0 is left; the declared controls are gone.
    EXPECT_EQ(controls.size(), 1u);
}

}  // namespace
