// The four controls declared at control setup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/ParamIndex.h"
#include "tests/support/RecordingHost.h"

namespace {

using testhost::RecordingHost;

TEST(ControlSetup, DeclaresFourControlsInOrder) {
    RecordingHost host;
    EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
    // One more than the four added controls, since the parameter array also has an entry 0.
    EXPECT_EQ(host.out_data.num_params, 5);
    const auto calls = host.CallsNamed("add_param");
    ASSERT_EQ(calls.size(), 4u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.values[0], -1);  // append
    }
    const auto& defs = host.AddedParams();
    // Fatal, because the definitions are indexed below.
    ASSERT_EQ(defs.size(), 4u);

    struct Popup {
        const char* name;
        A_long id, ui_flags, flags;
        A_short choices;
        const char* names;
    };
    // A name's place in the list is the popup's value, counted from 1. The separator takes 15,
    // which puts the Classic modes at 16 to 18, the values Render tests for; moving a name would
    // change what a stored value means.
    const Popup popups[] = {
        {"Instance", 1, 0, 0x42, 2, "Copy|Paste"},
        {"Transfer", 2, 0x20, 0x62, 18,
         "Blend|Composite Over|Composite Under|Screen|Add|Soft Light|Hard Light|Lighten|Darken|"
         "Multiply|Difference|Color|Overlay|Luminosity|(-|Blend - Classic|"
         "Composite Over - Classic|Composite Under - Classic"},
        {"Clear To", 4, 0x20, 0x20, 2, "Transparent|Current Frame"},
    };
    for (const Popup& p : popups) {
        // Ids count from 1 and follow the order of adding, so Clear To, id 4, is defs[3]. The gap
        // at id 3 is the slider, checked after the loop.
        const PF_ParamDef& def = defs[static_cast<size_t>(p.id - 1)];
        SCOPED_TRACE(p.name);
        EXPECT_STREQ(def.name, p.name);
        EXPECT_EQ(def.param_type, PF_Param_POPUP);
        EXPECT_EQ(def.id, p.id);
        EXPECT_EQ(def.ui_flags, p.ui_flags);
        EXPECT_EQ(def.flags, p.flags);
        // Value and default are both the first choice: Copy, Blend and Transparent.
        EXPECT_EQ(def.u.pd.value, 1);
        EXPECT_EQ(def.u.pd.num_choices, p.choices);
        EXPECT_EQ(def.u.pd.dephault, 1);
        EXPECT_STREQ(def.u.pd.namesptr, p.names);
    }

    const PF_ParamDef& slider = defs[2];
    EXPECT_STREQ(slider.name, "Accumulation");
    EXPECT_EQ(slider.param_type, PF_Param_FIX_SLIDER);
    EXPECT_EQ(slider.id, 3);
    EXPECT_EQ(slider.ui_flags, 0x20);
    EXPECT_EQ(slider.flags, 0x20);
    // Fixed point with 65536 as one: 0xC000 is 49152, and 49152 / 65536 = 0.75. The upper limit
    // 0x10000 is exactly 1.0, so the slider's range is the [0, 1] that Render works in.
    EXPECT_EQ(slider.u.fd.value, 0xC000);
    EXPECT_EQ(slider.u.fd.valid_min, 0);
    EXPECT_EQ(slider.u.fd.valid_max, 0x10000);
    EXPECT_EQ(slider.u.fd.slider_min, 0);
    EXPECT_EQ(slider.u.fd.slider_max, 0x10000);
    EXPECT_EQ(slider.u.fd.dephault, 0xC000);
    EXPECT_EQ(slider.u.fd.precision, 1);
    EXPECT_EQ(slider.u.fd.display_flags, 1);
}

TEST(ControlSetup, DefinitionsStartCleared) {
    RecordingHost host;
    host.Send(PF_Cmd_PARAMS_SETUP);
    // Bytes past the name's terminator are zero: nothing uninitialised
    // reaches the host.
    for (const PF_ParamDef& def : host.AddedParams()) {
        // Begins at the terminator itself, so the loop covers it and the whole rest of the array.
        const std::size_t used = std::strlen(def.name);
        for (std::size_t i = used; i < sizeof def.name; ++i) {
            EXPECT_EQ(def.name[i], '\0') << def.name;
        }
    }
    // A popup's union bytes past the popup fields are zero.
    const PF_ParamDef& popup = host.AddedParams()[0];
    // Read as unsigned char, the type through which the bytes of any object may be inspected.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&popup.u);
    for (std::size_t i = sizeof(PF_PopupDef); i < sizeof popup.u; ++i) {
        EXPECT_EQ(bytes[i], 0) << "union byte " << i;
    }
}

TEST(ControlSetup, EachControlIsFilledThenAddedBeforeTheNext) {
    RecordingHost host;
    host.Send(PF_Cmd_PARAMS_SETUP);
    // Each name is copied into its definition just before that definition
    // is added: no control is filled ahead of the one being added.
    std::vector<std::string> sequence;
    // Reduces the call log to names copied and controls added, in order, and ignores other calls.
    // Filling all four definitions first would put four names in a row and fail the comparison.
    for (const auto& call : host.Calls()) {
        if (call.name == "strcpy") sequence.push_back(call.text);
        if (call.name == "add_param") sequence.push_back("add_param");
    }
    const std::vector<std::string> expected = {"Instance", "add_param", "Transfer",   "add_param",
                                               "Accumulation", "add_param", "Clear To", "add_param"};
    EXPECT_EQ(sequence, expected);
}

// Refuses each of the four calls in turn, so stopping is checked at every position.
TEST(ControlSetup, RefusalStopsTheSequenceAndLeavesNumParams) {
    for (int refused = 1; refused <= 4; ++refused) {
        RecordingHost host;
        // A starting value that differs from the 5 of a successful setup, so a count written
        // before the refusal would show.
        host.out_data.num_params = 1;
        host.FailNth("add_param", refused, PF_Err_INVALID_INDEX);
        EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_INVALID_INDEX) << refused;
        // The refused call is still logged but adds no definition: with the third refused, three
        // calls and two definitions.
        EXPECT_EQ(host.CallsNamed("add_param").size(), static_cast<size_t>(refused));
        EXPECT_EQ(host.AddedParams().size(), static_cast<size_t>(refused - 1));
        EXPECT_EQ(host.out_data.num_params, 1);
        EXPECT_EQ(host.AcquiredSuites(), 0);
    }
}

}  // namespace
