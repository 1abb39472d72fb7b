// The plugin file driven in process through its frei0r entry points, as a
// host drives it: what it declares, and how parameter values are read,
// reported and refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "refhost/convert/PixelConvert.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/session/ControlValues.h"
#include "refhost/session/Session.h"
#include "refhost/world/World.h"
#include "tests/frei0r/PluginFixture.h"
#include "vorlant/commands/ToolDefaults.h"

namespace {

using namespace frei0rtest;

TEST_F(Plugin, InfoDescribesAnRgbaFilterWithTheModulesVersion) {
    f0r_plugin_info_t info{};
    lib_.get_plugin_info(&info);
    EXPECT_STREQ(info.name, "Vorlant");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.num_params, 5);
    ASSERT_NE(info.explanation, nullptr);
    EXPECT_EQ(std::strchr(info.explanation, '\n'), nullptr);
    // The version the plugin's own registration record carries.
    const refhost::Registration record = refhost::ReadRegistration(frei0rtest::PluginPath());
    EXPECT_EQ(record.name, "Vorlant");
    EXPECT_EQ(info.major_version, static_cast<int>((record.effect_version >> 19) & 0xF));
    EXPECT_EQ(info.minor_version, static_cast<int>((record.effect_version >> 15) & 0xF));
}

TEST_F(Plugin, ParametersComeInTheirOrderWithTheirTypes) {
    const struct {
        const char* name;
        int type;
    } expected[] = {{"Instance", F0R_PARAM_STRING},
                    {"Transfer", F0R_PARAM_STRING},
                    {"Accumulation", F0R_PARAM_DOUBLE},
                    {"Clear To", F0R_PARAM_STRING},
                    {"Buffer", F0R_PARAM_STRING}};
    for (int i = 0; i < 5; ++i) {
        f0r_param_info_t info{};
        lib_.get_param_info(&info, i);
        EXPECT_STREQ(info.name, expected[i].name) << i;
        EXPECT_EQ(info.type, expected[i].type) << i;
        EXPECT_NE(info.explanation, nullptr) << i;
    }
    for (const int outside : {-1, 5, 1000}) {
        f0r_param_info_t info{"untouched", 99, nullptr};
        lib_.get_param_info(&info, outside);
        EXPECT_STREQ(info.name, "untouched");
    }
}

// The plugin's defaults are `vorlant render`'s with no options, so that an
// effect dropped on a clip in an editor shows what the tool shows: a trail
// from the clip's first frame, no fade in from transparent black.
TEST_F(Plugin, DefaultsAreTheToolsSingleInputDefaults) {
    f0r_instance_t instance = Make();
    f0r_instance_t tool = Make();
    ASSERT_NE(instance, nullptr);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(lib_.GetText(instance, kInstance), "paste");
    EXPECT_EQ(lib_.GetText(instance, kTransfer), "blend");
    EXPECT_EQ(lib_.GetAmount(instance, kAccumulation), 0.5);
    EXPECT_EQ(lib_.GetText(instance, kClearTo), "current");
    EXPECT_EQ(lib_.GetText(instance, kBuffer), "");
    // The same values as the tool's, given in the tool's spellings.
    lib_.SetText(tool, kInstance, vorlant::kToolInstance);
    lib_.SetText(tool, kTransfer, vorlant::kToolTransfer);
    lib_.SetText(tool, kClearTo, vorlant::kToolClearTo);
    for (const int index : {kInstance, kTransfer, kClearTo}) {
        EXPECT_EQ(lib_.GetText(instance, index), lib_.GetText(tool, index)) << index;
    }
    EXPECT_EQ(lib_.GetAmount(instance, kAccumulation), vorlant::kToolAccumulation / 100.0);
}

TEST_F(Plugin, MenuValuesAreReadAsTheToolReadsThem) {
    f0r_instance_t instance = Make();
    ASSERT_NE(instance, nullptr);
    const struct {
        int index;
        const char* given;
        const char* reported;
    } cases[] = {
        {kTransfer, "screen", "screen"},
        {kTransfer, "Composite Over", "composite-over"},
        {kTransfer, "  COMPOSITE__under ", "composite-under"},
        {kTransfer, "soft_light", "soft-light"},
        {kTransfer, "4", "screen"},
        {kTransfer, "14", "luminosity"},
        {kTransfer, "16", "blend-classic"},
        {kTransfer, "Blend - Classic", "blend-classic"},
        {kTransfer, "composite-under-classic", "composite-under-classic"},
        {kTransfer, "1", "blend"},
        {kInstance, "copy", "copy"},
        {kInstance, "PASTE", "paste"},
        {kClearTo, "current", "current"},
        {kClearTo, "Current Frame", "current"},
        {kClearTo, "transparent", "transparent"},
    };
    for (const auto& c : cases) {
        std::string err = Stderr([&] { lib_.SetText(instance, c.index, c.given); });
        EXPECT_EQ(lib_.GetText(instance, c.index), c.reported) << c.given;
        EXPECT_EQ(err, "") << c.given;
    }
}

TEST_F(Plugin, UnreadableValuesKeepThePreviousOneAndWarnOnceOnOneLine) {
    f0r_instance_t instance = Make();
    ASSERT_NE(instance, nullptr);
    lib_.SetText(instance, kTransfer, "screen");
    const struct {
        int index;
        const char* given;
        const char* kept;
    } cases[] = {
        {kTransfer, "scren", "screen"},
        {kTransfer, "15", "screen"},  // the menu's separator
        {kTransfer, "0", "screen"},
        {kTransfer, "19", "screen"},
        {kTransfer, "4.0", "screen"},
        {kTransfer, "", "screen"},
        {kTransfer, "blend\nclassic", "screen"},
        {kInstance, "2", "paste"},  // numbers are for Transfer only
        {kInstance, "cop", "paste"},
        {kClearTo, "curr", "current"},
    };
    for (const auto& c : cases) {
        const std::string err = Stderr([&] {
            for (int repeat = 0; repeat < 3; ++repeat) lib_.SetText(instance, c.index, c.given);
        });
        EXPECT_EQ(lib_.GetText(instance, c.index), c.kept) << c.given;
        EXPECT_EQ(Lines(err), 1) << c.given << ": " << err;
        EXPECT_EQ(err.rfind("vorlant: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.kept), std::string::npos) << err;
    }
    // A null text is refused the same way.
    const std::string err = Stderr([&] { lib_.SetText(instance, kTransfer, nullptr); });
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_EQ(lib_.GetText(instance, kTransfer), "screen");
    // After a good value, the same bad value is reported again.
    lib_.SetText(instance, kTransfer, "add");
    EXPECT_EQ(Lines(Stderr([&] { lib_.SetText(instance, kTransfer, "scren"); })), 1);
}

TEST_F(Plugin, WarningsShowControlCharactersEscaped) {
    // A value a host passes on from a project file is printed in the
    // warning: nothing in it reaches the terminal raw.
    f0r_instance_t instance = Make();
    ASSERT_NE(instance, nullptr);
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"\x1b[31mred\a", "\\x1b[31mred\\x07"},     // ESC, BEL
        {"del\x7f", "del\\x7f"},                         // DEL
        {"csi\xc2\x9b" "2J", "csi\\u009b2J"},           // a C1 control
        {"txt.\xe2\x80\xae" "exe", "txt.\\u202eexe"},  // a bidi override
        {"bad\xff\xfe", "bad\\xff\\xfe"},             // not UTF-8
        {"caf\xc3\xa9", "caf\xc3\xa9"},                 // valid UTF-8, kept
    };
    for (const auto& c : cases) {
        const std::string err = Stderr([&] { lib_.SetText(instance, kTransfer, c.given); });
        EXPECT_EQ(Lines(err), 1) << err;
        EXPECT_NE(err.find(c.shown), std::string::npos) << c.shown << " in " << err;
        for (const char raw : {'\x1b', '\a', '\x7f', '\xc2', '\xe2', '\xff'}) {
            EXPECT_EQ(err.find(raw), std::string::npos) << err;
        }
    }
}

TEST_F(Plugin, AccumulationIsAFractionOfTheSlidersPercent) {
    f0r_instance_t instance = Make();
    ASSERT_NE(instance, nullptr);
    const struct {
        double given;
        double reported;
        bool warns;
    } cases[] = {
        {0.5, 0.5, false},  {0.0, 0.0, false},   {1.0, 1.0, false},
        {0.25, 0.25, false}, {-0.5, 0.0, true},  {7.0, 1.0, true},
        {NAN, 1.0, true},   {INFINITY, 1.0, true},
    };
    for (const auto& c : cases) {
        const std::string err = Stderr([&] {
            lib_.SetAmount(instance, kAccumulation, c.given);
            lib_.SetAmount(instance, kAccumulation, c.given);
        });
        EXPECT_EQ(lib_.GetAmount(instance, kAccumulation), c.reported) << c.given;
        EXPECT_EQ(Lines(err), c.warns ? 1 : 0) << c.given << ": " << err;
    }
    // Values between steps of the slider are rounded to its 16.16 steps.
    lib_.SetAmount(instance, kAccumulation, 0.3);
    EXPECT_NEAR(lib_.GetAmount(instance, kAccumulation), 0.3, 0.5 / 65536.0);
}

TEST_F(Plugin, CallsWithoutAnInstanceOrOutsideTheParametersDoNothing) {
    f0r_instance_t instance = Make();
    ASSERT_NE(instance, nullptr);
    const std::string err = Stderr([&] {
        lib_.SetText(instance, 5, "screen");
        lib_.SetText(instance, -1, "screen");
        lib_.set_param_value(instance, nullptr, kTransfer);
        lib_.get_param_value(instance, nullptr, kTransfer);
        lib_.SetText(nullptr, kTransfer, "screen");
        lib_.update(nullptr, 0.0, nullptr, nullptr);
        lib_.update(instance, 0.0, nullptr, nullptr);
        lib_.destruct(nullptr);
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(lib_.GetText(instance, kTransfer), "blend");
}

TEST_F(Plugin, SizesWorldsCannotHaveAreRefusedWithOneLine) {
    f0r_instance_t instance = nullptr;
    const std::string err = Stderr([&] { instance = Make(40000, 8); });
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_NE(err.find("40000"), std::string::npos) << err;
    EXPECT_NE(Make(8, 8), nullptr);  // and the next one is made
}

}  // namespace

namespace {

using namespace frei0rtest;

const char* GetPointer(const PluginLibrary& lib, f0r_instance_t instance, int index) {
    f0r_param_string value = nullptr;
    lib.get_param_value(instance, &value, index);
    return value;
}

// A text handed to the host stays readable until the host sets that
// parameter again or destroys the instance: hosts keep the pointer (MLT
// compares it with the next value, GStreamer copies it later). The long
// spellings are the ones whose text lives outside the string object.
TEST_F(Plugin, ATextStaysValidUntilItsParameterIsSetAgain) {
    f0r_instance_t instance = Make();
    ASSERT_NE(instance, nullptr);
    lib_.SetText(instance, kTransfer, "composite under - classic");
    const char* first = GetPointer(lib_, instance, kTransfer);
    ASSERT_NE(first, nullptr);
    // Reads of it and of the others, sets of the others, and renders.
    EXPECT_NE(GetPointer(lib_, instance, kTransfer), nullptr);
    EXPECT_NE(GetPointer(lib_, instance, kTransfer), nullptr);
    lib_.SetText(instance, kInstance, "copy");
    lib_.SetText(instance, kClearTo, "current");
    lib_.SetAmount(instance, kAccumulation, 0.3);
    EXPECT_EQ(lib_.GetText(instance, kClearTo), "current");
    const std::vector<Frame> frames = Frames(2, 21);
    Update(instance, 0.0, frames[0]);
    Update(instance, 0.04, frames[1]);
    EXPECT_STREQ(first, "composite-under-classic");
}

// Two threads calling get and set on one instance (hosts that read the
// values for their user interface on one thread and render on another):
// every text read is whole and is one of the values set.
TEST_F(Plugin, TextsReadWhileAnotherThreadSetsStayWhole) {
    f0r_instance_t instance = Make();
    ASSERT_NE(instance, nullptr);
    lib_.SetText(instance, kTransfer, "composite-over-classic");
    constexpr int kRounds = 2000;
    int wrong = 0;
    std::thread reader([&] {
        for (int round = 0; round < kRounds; ++round) {
            const char* transfer = GetPointer(lib_, instance, kTransfer);
            const char* clear_to = GetPointer(lib_, instance, kClearTo);
            wrong += transfer == nullptr || std::strcmp(transfer, "composite-over-classic") != 0;
            wrong += clear_to == nullptr || (std::strcmp(clear_to, "current") != 0 &&
                                             std::strcmp(clear_to, "transparent") != 0);
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        lib_.SetText(instance, kClearTo, round % 2 ? "current" : "transparent");
        lib_.SetAmount(instance, kAccumulation, 0.001 * round);
        // Moving to another buffer keeps the texts of the other parameters.
        if (round % 100 == 0) lib_.SetText(instance, kBuffer, round % 200 ? "other" : "");
        GetPointer(lib_, instance, kTransfer);
    }
    reader.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
