// Controls as users name them, read from what the module file declares:
// controls by name, popup values by menu text or number, sliders in the
// unit they are shown in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "refhost/module/ModuleLoader.h"
#include "refhost/session/ControlValues.h"
#include "refhost/session/Session.h"

namespace {

using refhost::ControlValueError;

// Each test gets a new session and instance, so controls start from the module's defaults. The
// session is declared first and is therefore destroyed last, after the instance made from it.
class ControlValues : public ::testing::Test {
protected:
    // Looks the control up afresh at each call and throws ControlValueError for an unknown name,
    // so a misspelt name in a test cannot go unnoticed.
    const PF_ParamDef& Named(const char* name) {
        return instance_->Control(refhost::RequireControl(*instance_, name));
    }
    refhost::Session session_{refhost::DefaultModulePath()};
    std::unique_ptr<refhost::EffectInstance> instance_ = session_.NewInstance();
};

// Letter case does not matter, and a space, an underscore and a hyphen are the same in a name.
TEST_F(ControlValues, ControlsAreFoundByTheirDeclaredNames) {
    const struct {
        const char* name;
        PF_ParamIndex index;
    } cases[] = {{"Instance", 1}, {"transfer", 2}, {"Accumulation", 3},
                 {"Clear To", 4}, {"clear_to", 4}, {"CLEAR-TO", 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(refhost::FindControl(*instance_, c.name), c.index) << c.name;
    }
    // The whole name is needed: "Clear" does not find Clear To. "Input" is not found either, as
    // control 0, the effect's input layer, is not offered by name.
    for (const char* missing : {"", "Clear", "Input", "Transfers"}) {
        EXPECT_EQ(refhost::FindControl(*instance_, missing), std::nullopt) << missing;
    }
    EXPECT_THROW(refhost::RequireControl(*instance_, "Opacity"), ControlValueError);
}

// The list counts from 0 and the popup's values from 1, so entries[3] and value 4 are both Screen.
// The separator keeps its place, at index 14 and value 15; dropping it would shift the entries
// after it.
TEST_F(ControlValues, PopupEntriesFollowTheMenuWithItsSeparator) {
    const PF_ParamDef& transfer = Named("Transfer");
    const std::vector<std::string> entries = refhost::PopupEntries(transfer);
    ASSERT_EQ(entries.size(), 18u);
    EXPECT_EQ(entries[0], "Blend");
    EXPECT_EQ(entries[3], "Screen");
    EXPECT_EQ(entries[14], "");  // the separator
    EXPECT_EQ(entries[17], "Composite Under - Classic");
    EXPECT_EQ(refhost::PopupText(transfer, 4), "Screen");
    for (const A_long none : {0, 15, 19, -1}) EXPECT_EQ(refhost::PopupText(transfer, none), "");
    // A control that is not a popup gives an empty list here, whereas SetPopup treats it as an
    // error.
    EXPECT_TRUE(refhost::PopupEntries(Named("Accumulation")).empty());
}

// Text matching ignores case, outer spaces and the kind or number of separating characters, but
// needs the whole entry. Numbers are taken by the second function alone, with at most three
// digits: "004" is 4 and "0004" is nothing.
TEST_F(ControlValues, PopupValuesAreReadByTextOrNumber) {
    const PF_ParamDef& transfer = Named("Transfer");
    const struct {
        const char* text;
        std::optional<A_long> by_text;
        std::optional<A_long> by_text_or_number;
    } cases[] = {
        {"Screen", 4, 4},
        {"screen", 4, 4},
        {"composite-over", 2, 2},
        {" Composite__Over ", 2, 2},
        {"blend-classic", 16, 16},
        {"Blend - Classic", 16, 16},
        {"composite under classic", 18, 18},
        {"4", std::nullopt, 4},
        {"004", std::nullopt, 4},
        {"18", std::nullopt, 18},
        {"15", std::nullopt, std::nullopt},  // the separator
        {"(-", std::nullopt, std::nullopt},
        {"0", std::nullopt, std::nullopt},
        {"19", std::nullopt, std::nullopt},
        {"0004", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"scren", std::nullopt, std::nullopt},
        {"composite", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refhost::PopupValue(transfer, c.text), c.by_text) << c.text;
        EXPECT_EQ(refhost::PopupValueOrNumber(transfer, c.text), c.by_text_or_number) << c.text;
    }
    EXPECT_EQ(refhost::PopupValue(Named("Clear To"), "current frame"), 2);
    EXPECT_EQ(refhost::PopupValue(Named("Instance"), "PASTE"), 2);
}

// The raw value is 16.16 fixed point, where 100 percent is 0x10000. So 75 gives 0.75 * 65536 =
// 0xC000, and 33.3 gives 21823.488, rounded to 21823. Values outside 0 to 100, infinities
// included, are clamped to the nearer end.
TEST_F(ControlValues, SlidersAreShownInPercentAndKeptInRange) {
    const PF_ParamDef& accumulation = Named("Accumulation");
    const struct {
        double shown;
        A_long raw;
    } cases[] = {{75.0, 0xC000}, {100.0, 0x10000}, {0.0, 0},          {50.0, 0x8000},
                 {33.3, 21823},  {150.0, 0x10000}, {-3.0, 0},         {INFINITY, 0x10000},
                 {-INFINITY, 0}, {1e-9, 0},        {99.9999999, 0x10000}};
    for (const auto& c : cases) {
        EXPECT_EQ(refhost::SliderRaw(accumulation, c.shown), c.raw) << c.shown;
    }
    // NaN has no nearer end to be clamped to, so it is an error.
    EXPECT_THROW(refhost::SliderRaw(accumulation, NAN), ControlValueError);
    EXPECT_EQ(refhost::SliderDisplay(accumulation, 0xC000), 75.0);
    EXPECT_EQ(refhost::SliderDisplay(accumulation, accumulation.u.fd.dephault), 75.0);
}

// Transfer's enabled state is changed by the module, not by the test, so seeing it flip shows that
// the new Instance value got through.
TEST_F(ControlValues, SettingByNameReachesTheModule) {
    const PF_ParamIndex transfer = refhost::RequireControl(*instance_, "Transfer");
    EXPECT_FALSE(instance_->Enabled(transfer));  // disabled under the default Copy
    refhost::SetPopup(session_, *instance_, "instance", "paste");
    EXPECT_TRUE(instance_->Enabled(transfer));  // the module saw the change
    refhost::SetPopup(session_, *instance_, "Transfer", "soft light");
    EXPECT_EQ(instance_->Control(transfer).u.pd.value, 6);
    refhost::SetSlider(session_, *instance_, "Accumulation", 40.0);
    // 40 percent is 26214.4 in raw units, stored as 26214.
    EXPECT_EQ(Named("Accumulation").u.fd.value, std::lround(0.4 * 65536));
}

TEST_F(ControlValues, WrongNamesAndValuesAreOneLineErrorsNamingThem) {
    const struct {
        const char* control;
        const char* value;
        const char* says;
    } cases[] = {
        {"Transfer", "scren", "Transfer: no entry 'scren'"},
        {"Opacity", "1", "'Opacity': the module declares no such control"},
        {"Accumulation", "1", "Accumulation: is not a popup"},
    };
    for (const auto& c : cases) {
        try {
            refhost::SetPopup(session_, *instance_, c.control, c.value);
            // Reached just when SetPopup did not throw; without it, a wrongly accepted value would
            // pass unnoticed.
            ADD_FAILURE() << c.control << " " << c.value << " was accepted";
        } catch (const ControlValueError& e) {
            // The whole message is compared, so a change of wording in the library must be
            // repeated in the table.
            EXPECT_EQ(std::string(e.what()), c.says);
        }
    }
    EXPECT_THROW(refhost::SetSlider(session_, *instance_, "Transfer", 1.0), ControlValueError);
    // Value 1 is the default entry, Blend: neither the refused text nor the slider call on a popup
    // left a trace.
    EXPECT_EQ(Named("Transfer").u.pd.value, 1);  // nothing changed
}

}  // namespace
