/*
 * Follows a stored setting to the module: ParseSettings turns spellings into control values,
 * keeping the previous ones where a value cannot be used, and ApplyControls writes the result into
 * an effect instance. The fixture loads the module afresh for each test and reads the menus from a
 * live instance, so the expected numbers come from the module's own popups. Each parse gets an
 * empty list of warnings, and its contents are checked along with the values.
 */
#include "obs/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "refhost/session/ControlValues.h"

namespace vorlant_obs {
namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* module = std::getenv("VORLANT_MODULE");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // session or instance.
        ASSERT_NE(module, nullptr) << "VORLANT_MODULE names the built module";
        session_ = std::make_unique<refhost::Session>(module);
        instance_ = session_->NewInstance();
        menus_ = ReadMenus(*instance_);
    }

    // Declared before the instance so that it is destroyed after it: members go in reverse order,
    // and the instance came from this session.
    std::unique_ptr<refhost::Session> session_;
    std::unique_ptr<refhost::EffectInstance> instance_;
    Menus menus_;
};

TEST_F(SettingsTest, StoredSpellingsAreTheFrei0rPluginsAndReadBackAsThemselves) {
    EXPECT_EQ(Spelling(menus_.instance, 1), "copy");
    EXPECT_EQ(Spelling(menus_.instance, 2), "paste");
    EXPECT_EQ(Spelling(menus_.clear_to, *menus_.clear_to.Value("Current Frame")), "current");
    EXPECT_EQ(Spelling(menus_.transfer, *menus_.transfer.Value("Composite Over")),
              "composite-over");
    // Popup values count from 1, so the last entry is Count() itself. Separators take up a number
    // but are not choices, so they are skipped.
    for (A_long value = 1; value <= menus_.transfer.Count(); ++value) {
        if (menus_.transfer.IsSeparator(value)) continue;
        StoredSettings stored;
        stored.transfer = Spelling(menus_.transfer, value);
        std::vector<std::string> warnings;
        // Parsing starts from the defaults, so a spelling that was not recognised would come back
        // as the default. The value check catches that for all entries but the default one, where
        // the check for warnings does.
        const ControlSettings parsed =
            ParseSettings(stored, menus_, DefaultControls(menus_), warnings);
        EXPECT_EQ(parsed.transfer, value) << stored.transfer;
        EXPECT_TRUE(warnings.empty()) << stored.transfer;
    }
}

TEST_F(SettingsTest, DefaultsAreThoseOfTheFrei0rPlugin) {
    std::vector<std::string> warnings;
    const ControlSettings parsed =
        ParseSettings(StoredSettings{}, menus_, DefaultControls(menus_), warnings);
    EXPECT_EQ(parsed, DefaultControls(menus_));
    // Spelled out as well, because the comparison above would still pass if both sides changed
    // together.
    EXPECT_EQ(Spelling(menus_.instance, parsed.instance), "paste");
    EXPECT_EQ(Spelling(menus_.transfer, parsed.transfer), "blend");
    EXPECT_EQ(Spelling(menus_.clear_to, parsed.clear_to), "transparent");
    EXPECT_EQ(parsed.accumulation, 75.0);
    EXPECT_EQ(parsed.buffer, "");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(SettingsTest, ValuesThatCannotBeUsedKeepThePreviousOnesWithOneLineEach) {
    ControlSettings previous = DefaultControls(menus_);
    // Screen and 40 differ from the defaults, blend and 75, so keeping the previous value cannot
    // be mistaken for falling back to a default.
    previous.transfer = *menus_.transfer.Value("Screen");
    previous.accumulation = 40.0;
    struct Case {
        StoredSettings stored;
        const char* warning;
    };
    StoredSettings bad_transfer;
    bad_transfer.transfer = "scren";
    StoredSettings separator;
    separator.transfer = "";
    StoredSettings bad_instance;
    bad_instance.instance = "both";
    StoredSettings nan;
    nan.accumulation = std::nan("");
    StoredSettings high;
    // Out of range is handled unlike not-a-number: 250 is brought to the nearest limit, 100, while
    // NaN has no nearest limit and leaves the previous 40.
    high.accumulation = 250.0;
    const std::vector<Case> cases = {
        {bad_transfer, "transfer: 'scren' is not a value; keeping 'screen'"},
        {separator, "transfer: '' is not a value; keeping 'screen'"},
        {bad_instance, "instance: 'both' is not a value; keeping 'paste'"},
        {nan, "accumulation: nan is not a number; keeping 40"},
        {high, "accumulation: 250 is outside 0 to 100; using 100"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        const ControlSettings parsed = ParseSettings(c.stored, menus_, previous, warnings);
        ASSERT_EQ(warnings.size(), 1u) << c.warning;
        EXPECT_EQ(warnings[0], c.warning);
        // The cases about other settings store a valid transfer, blend, which rightly replaces the
        // previous Screen; only the bad transfers must keep it.
        if (c.stored.transfer != "blend") {
            EXPECT_EQ(parsed.transfer, previous.transfer);
        }
    }
}

TEST_F(SettingsTest, ApplyingSetsTheModulesControls) {
    StoredSettings stored;
    // Case and an underscore for a hyphen do not matter, and the blanks around a buffer name are
    // dropped, all without a warning.
    stored.instance = "Copy";
    stored.transfer = "HARD_light";
    stored.accumulation = 12.5;
    stored.clear_to = "current";
    stored.buffer = "  left  ";
    std::vector<std::string> warnings;
    const ControlSettings parsed =
        ParseSettings(stored, menus_, DefaultControls(menus_), warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(parsed.buffer, "left");
    ApplyControls(*session_, *instance_, parsed);
    // Reads the control back as the popup's text, so the check does not depend on the menu numbers
    // that ParseSettings worked with.
    const auto popup = [&](const char* name) {
        return refhost::PopupText(instance_->Control(refhost::RequireControl(*instance_, name)),
                                  instance_->Control(refhost::RequireControl(*instance_, name))
                                      .u.pd.value);
    };
    EXPECT_EQ(popup("Instance"), "Copy");
    EXPECT_EQ(popup("Transfer"), "Hard Light");
    EXPECT_EQ(popup("Clear To"), "Current Frame");
    const PF_ParamDef& accumulation =
        instance_->Control(refhost::RequireControl(*instance_, "Accumulation"));
    EXPECT_DOUBLE_EQ(refhost::SliderDisplay(accumulation, accumulation.u.fd.value), 12.5);
}

}  // namespace
}  // namespace vorlant_obs
