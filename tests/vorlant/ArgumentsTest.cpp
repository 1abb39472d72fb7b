// The command line: what each option becomes, and what is refused.
#include <gtest/gtest.h>

#include "controls/ParamIndex.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/cli/Arguments.h"
#include "vorlant/cli/Usage.h"
#include "vorlant/comp/ControlNames.h"
#include "vorlant/run/Errors.h"

namespace {

using namespace vorlant;

// Runs ParseArguments on an argument vector laid out as main would get it, with the program name
// first. The list is taken by value, so putting "vorlant" in front leaves the caller's list alone.
// No null pointer closes argv, so the count is the only bound.
Arguments Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "vorlant");
    std::vector<const char*> argv;
    // The pointers are taken only after the insertion, which moves the strings about; pointers
    // taken earlier would dangle. They stay valid until the function returns because args lives
    // that long.
    for (const std::string& a : args) argv.push_back(a.c_str());
    return ParseArguments(static_cast<int>(argv.size()), argv.data());
}

// Three command lines: one carrying many of the render options, mixing the "--name value" and
// "--name=value" forms, one for a single frame and the "--" marker, and one for numbers with
// leading zeros.
TEST(Arguments, RenderOptions) {
    const Arguments a = Parse({"render", "in/f_%04d.png", "-o", "out/f_%04d.png", "--instance",
                               "copy", "--transfer=composite-over", "--accumulation", "62.5%",
                               "--clear-to", "current", "--depth", "16", "--frames", "10-19",
                               "--no-preroll", "--threads", "3", "--overwrite", "--quiet",
                               "--module", "m.so", "--fps", "30", "--start-number", "1001"});
    EXPECT_EQ(a.verb, Verb::kRender);
    EXPECT_EQ(a.input, "in/f_%04d.png");
    EXPECT_EQ(a.output, "out/f_%04d.png");
    // Options that pick a menu entry are settled in a second step, against the effect's own menus.
    // MenuValue then turns the chosen entry into the number the constants use. Accumulation and
    // depth need no menu and are read straight from the parsed arguments.
    const EffectOptions effect = ResolveEffectOptions(a, tooltest::TestMenuSource());
    const EffectMenus& menus = tooltest::TestMenus();
    EXPECT_EQ(tooltest::MenuValue(menus.instance, effect.instance), kInstanceCopy);
    EXPECT_EQ(tooltest::MenuValue(menus.transfer, effect.transfer), kTransferCompositeOver);
    // The percent sign is optional and changes no scale: "62.5%" is kept as 62.5, not as 0.625.
    EXPECT_DOUBLE_EQ(*a.accumulation, 62.5);
    EXPECT_EQ(tooltest::MenuValue(menus.clear_to, effect.clear_to), kClearToCurrentFrame);
    EXPECT_EQ(a.depth, 16);
    // Both ends of a range belong to it, so 10-19 means ten frames.
    EXPECT_EQ(a.frames->first, 10);
    EXPECT_EQ(a.frames->last, 19);
    EXPECT_TRUE(a.no_preroll && a.overwrite && a.quiet);
    EXPECT_EQ(a.threads, 3u);
    EXPECT_EQ(a.module, "m.so");
    // The next two lines dereference fps, so the test has to stop here if it is empty. A whole
    // rate gets the denominator 1.
    ASSERT_TRUE(a.fps);
    EXPECT_EQ(a.fps->num, 30);
    EXPECT_EQ(a.fps->den, 1);
    EXPECT_EQ(a.start_number, 1001);

    // A lone number is a range of one frame, with 7 as both its first and last. Without the "--",
    // the name "-odd.png" would be taken for an option.
    const Arguments single = Parse({"render", "--frames", "7", "-o", "o/%d.png", "--", "-odd.png"});
    EXPECT_EQ(single.input, "-odd.png") << "after --, names starting with '-' are inputs";
    EXPECT_EQ(single.frames->first, 7);
    EXPECT_EQ(single.frames->last, 7);

    // Numbers are judged by value, not by length: a limit on the count of digits would refuse
    // these, although they stand for 4, 3 and 12.
    const Arguments zeros = Parse({"render", "a.png", "-o", "o/%d.png", "--threads", "00000000000004",
                                   "--frames", "0000000000003-0000000000012"});
    EXPECT_EQ(zeros.threads, 4u) << "leading zeros are not a larger number";
    EXPECT_EQ(zeros.frames->first, 3);
    EXPECT_EQ(zeros.frames->last, 12);
}

TEST(Arguments, TransferNamesAndNumbers) {
    // Letter case does not matter, and spaces, hyphens and underscores are interchangeable: "Blend
    // - Classic" and "blend-classic" reach the same entry. Numbers are accepted as well, within 1
    // to 18 and without 15. A near miss such as "scren" is refused here, not corrected.
    const struct {
        const char* text;
        // Menu entries count from 1, which leaves 0 free as the mark for a refusal.
        A_long value;  // 0: refused
    } cases[] = {
        {"blend", kTransferBlend},        {"BLEND", kTransferBlend},
        {"Composite Over", kTransferCompositeOver},
        {"composite_under", kTransferCompositeUnder},
        {"soft-light", kTransferSoftLight}, {"Blend - Classic", kTransferBlendClassic},
        {"blend-classic", kTransferBlendClassic},
        {"composite-under-classic", kTransferCompositeUnderClassic},
        {"1", 1},   {"14", 14},  {"16", 16}, {"18", 18},
        {"15", 0},  {"0", 0},    {"19", 0},  {"-3", 0},  {"(-", 0},  {"", 0},  {"scren", 0},
    };
    const EffectMenus& menus = tooltest::TestMenus();
    for (const auto& c : cases) {
        const auto parsed = ParseTransfer(menus, c.text);
        if (c.value == 0) {
            EXPECT_FALSE(parsed) << c.text;
        } else {
            EXPECT_EQ(tooltest::MenuValue(menus.transfer, parsed), c.value) << c.text;
        }
    }
    // The loop below asks the menu for entries 1 to kTransferCount, so a menu of another length
    // ends the test before an entry that is not there is read.
    ASSERT_EQ(menus.transfer.Count(), kTransferCount);
    for (A_long v = 1; v <= kTransferCount; ++v) {
        // The separator takes up a number in the menu without being a mode that can be picked, so
        // it has no round trip to check.
        if (v != kTransferSeparator) {
            const std::string key = EntryKey(menus.transfer.Text(v));
            // A round trip from menu text to key and back to the number. If two entries shared one
            // key, at least one of them would come back with the wrong number and fail here.
            EXPECT_EQ(tooltest::MenuValue(menus.transfer, ParseTransfer(menus, key)), v) << v;
        }
    }
    // The help text is made from the menus, so the range and the excluded number have to agree
    // with the entries checked above.
    EXPECT_EQ(TransferHelp(menus),
              "a name such as blend, screen, composite-over or blend-classic, or a number 1-18 "
              "other than 15");
}

// Instance and Clear To take names only: "1" and "2" are refused, unlike the numbers of Transfer.
// A cut-off word such as "cop" is refused too. "current" on its own stands for Current Frame,
// while "frame" does not.
TEST(Arguments, InstanceAndClearToByMenuText) {
    const EffectMenus& menus = tooltest::TestMenus();
    const struct {
        // ParseInstance and ParseClearTo share this signature, so one table can drive both. The
        // row also carries the menu in which its result is looked up.
        std::optional<std::string> (*parse)(const EffectMenus&, const std::string&);
        const refhost::PopupMenu& menu;
        const char* text;
        A_long value;  // 0: refused
    } cases[] = {
        {ParseInstance, menus.instance, "copy", kInstanceCopy},
        {ParseInstance, menus.instance, "PASTE", kInstancePaste},
        {ParseInstance, menus.instance, "1", 0},
        {ParseInstance, menus.instance, "cop", 0},
        {ParseClearTo, menus.clear_to, "transparent", kClearToTransparent},
        {ParseClearTo, menus.clear_to, "current", kClearToCurrentFrame},
        {ParseClearTo, menus.clear_to, "Current Frame", kClearToCurrentFrame},
        {ParseClearTo, menus.clear_to, "current_frame", kClearToCurrentFrame},
        {ParseClearTo, menus.clear_to, "frame", 0},
        {ParseClearTo, menus.clear_to, "2", 0},
        {ParseClearTo, menus.clear_to, "", 0},
    };
    for (const auto& c : cases) {
        // Refusals need no branch of their own here: a refused text leaves nothing to look up, and
        // MenuValue has to report that as 0.
        EXPECT_EQ(tooltest::MenuValue(c.menu, c.parse(menus, c.text)), c.value) << c.text;
    }
}

// A control value that names no entry points to the nearest one, or lists
// what is accepted, and always to the full list.
TEST(Arguments, UnknownControlValuesGetTheNearestEntry) {
    // Each message is a part of the full text. A close misspelling gets one suggestion, written as
    // a key: "Blend Clasic" leads to 'blend-classic'. "wobble" is near no entry and gets the
    // description of what is accepted. "15" is a number, so it is called no Transfer mode rather
    // than an unknown name.
    const struct {
        const char* option;
        const char* value;
        const char* message;
    } cases[] = {
        {"--transfer", "multiplyy",
         "--transfer: unknown Transfer mode 'multiplyy'; did you mean 'multiply'? (vorlant info "
         "lists them all)"},
        {"--transfer", "Blend Clasic", "did you mean 'blend-classic'?"},
        {"--transfer", "wobble", "unknown Transfer mode 'wobble'; expected a name such as blend"},
        {"--transfer", "15", "--transfer '15': not a Transfer mode"},
        {"--instance", "pste", "--instance: unknown Instance 'pste'; did you mean 'paste'?"},
        {"--clear-to", "transparant", "--clear-to: unknown Clear To 'transparant'; did you mean 'transparent'?"},
    };
    for (const auto& c : cases) {
        // Parse stands outside the try block on purpose of the check: it has to accept these
        // values as plain text, and only ResolveEffectOptions, which knows the menus, may refuse
        // them. A UsageError thrown here would fail the test.
        const Arguments args = Parse({"render", "in.png", "-o", "o/%d.png", c.option, c.value});
        try {
            ResolveEffectOptions(args, tooltest::TestMenuSource());
            ADD_FAILURE() << c.value << " was accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Arguments, VideoOptions) {
    const Arguments a = Parse({"render", "in.mov", "-o", "out.mov", "--fps", "30000/1001",
                               "--codec", "prores-hq", "--quality", "9", "--background",
                               "#FF8000"});
    ASSERT_TRUE(a.fps);
    EXPECT_EQ(a.fps->num, 30000);
    EXPECT_EQ(a.fps->den, 1001);
    EXPECT_EQ(a.video.codec, vorlant::VideoCodec::kProresHq);
    EXPECT_EQ(a.video.quality, 9);
    // The colour is read as pairs of hex digits in red, green, blue order: FF is 255, 80 is 128
    // and 00 is 0.
    EXPECT_EQ(a.video.background, (std::array<std::uint8_t, 3>{255, 128, 0}));
    EXPECT_FALSE(a.video.crf);
    // Decimals close to a broadcast rate become the exact fraction: 23.976 and 23.98 both give
    // 24000/1001. Other decimals are reduced, so 29.5 is 295/10 and then 59/2. A rate written as a
    // fraction is reduced too, 60/2 to 30/1, but never moved to a broadcast rate: 2997/100 stays
    // as it is although it equals 29.97.
    const struct {
        const char* text;
        std::int64_t num, den;
    } rates[] = {{"24", 24, 1},           {"29.97", 30000, 1001}, {"23.976", 24000, 1001},
                 {"23.98", 24000, 1001},  {"59.94", 60000, 1001}, {"119.88", 120000, 1001},
                 {"2997/100", 2997, 100}, {"24000/1001", 24000, 1001}, {"29.5", 59, 2},
                 {"25.", 25, 1},          {".5", 1, 2},           {"60/2", 30, 1},
                 {"0.001", 1, 1000}};
    for (const auto& r : rates) {
        // Every rate is joined by --crf 0, the lowest value accepted, and by a background in its
        // other form, three decimal numbers with commas.
        const Arguments b = Parse({"render", "in.png", "-o", "o.mp4", "--fps", r.text, "--crf", "0",
                                   "--background", "10,20,30"});
        ASSERT_TRUE(b.fps) << r.text;
        EXPECT_EQ(b.fps->num, r.num) << r.text;
        EXPECT_EQ(b.fps->den, r.den) << r.text;
        EXPECT_EQ(b.video.crf, 0);
        EXPECT_EQ(b.video.background, (std::array<std::uint8_t, 3>{10, 20, 30}));
    }
}

TEST(Arguments, MistakesAreRefusedWithTheirReason) {
    // A value that begins with a hyphen still belongs to the option before it: "--frames -3" is
    // reported as a range without its first frame, not as an unknown option. Values are quoted as
    // typed, leading zeros included. The lowest frame rate lies between two rows: 0.001 is
    // accepted above, while 1/2000, which is 0.0005, is refused here.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "no command given"},
        {{"paint"}, "unknown command 'paint' (try vorlant --help)"},
        {{"rendr"}, "unknown command 'rendr'; did you mean 'render'?"},
        {{"render", "in.png", "-o", "o/%d.png", "--trasnfer", "add"},
         "unknown option '--trasnfer'; did you mean '--transfer'?"},
        {{"render", "in.png", "-o", "o/%d.png", "--colour", "red"}, "unknown option '--colour'"},
        {{"render", "in.png"}, "no output given"},
        {{"render", "-o", "o/%d.png"}, "no INPUT given"},
        {{"render", "a.png", "b.png", "-o", "o/%d.png"}, "more than one INPUT"},
        {{"render", "in.png", "-o"}, "-o: a value is needed"},
        {{"render", "in.png", "-o", "o/%d.png", "--transfer", "15"}, "not a Transfer mode"},
        {{"render", "in.png", "-o", "o/%d.png", "--accumulation", "120"}, "percent from 0 to 100"},
        {{"render", "in.png", "-o", "o/%d.png", "--accumulation", "abc"}, "percent from 0 to 100"},
        {{"render", "in.png", "-o", "o/%d.png", "--depth", "32"}, "expected 8 or 16"},
        {{"render", "in.png", "-o", "o/%d.png", "--frames", "9-3"}, "last frame is before"},
        {{"render", "in.png", "-o", "o/%d.png", "--frames", "-3"},
         "--frames '-3': the first frame is missing (expected FIRST-LAST or one FRAME"},
        {{"render", "in.png", "-o", "o/%d.png", "--frames", "5-"},
         "--frames '5-': the last frame is missing"},
        {{"render", "in.png", "-o", "o/%d.png", "--frames", "1-2-3"},
         "--frames '1-2-3': '2-3' is not a frame number"},
        {{"render", "in.png", "-o", "o/%d.png", "--frames=a"}, "--frames 'a': 'a' is not a frame"},
        {{"render", "in.png", "-o", "o/%d.png", "--frames="}, "--frames '': expected FIRST-LAST"},
        {{"render", "in.png", "-o", "o/%d.png", "--frames", "0-00000000000099999999999"},
         "00000000000099999999999 is too large (at most 2147483648)"},
        {{"render", "in.png", "-o", "o/%d.png", "--accumulation", "120%"},
         "--accumulation '120%': expected a percent"},
        {{"render", "in.png", "-o", ""}, "-o '': expected an output"},
        {{"render", "--comp", ""}, "--comp '': expected a comp file"},
        {{"render", "in.png", "-o", "o/%d.png", "--threads", "0"}, "at least 1"},
        {{"render", "in.png", "-o", "o/%d.png", "--overwrite=yes"}, "takes no value"},
        {{"render", "--comp", "c.json", "--transfer", "screen"}, "set it per layer"},
        {{"render", "--comp", "c.json", "in.png"}, "inputs come from the comp file"},
        {{"info", "--frames", "1-2"}, "does not apply to vorlant info"},
        {{"render", "in.png", "-o", "o/%d.png", "--start-number", "-4"},
         "--start-number '-4': expected a whole number"},
        {{"render", "--comp", "c.json", "--start-number", "5"},
         "--start-number does not apply to vorlant render --comp (set it per layer"},
        {{"demo", "extra"}, "unexpected argument 'extra'"},
        {{"render", "in.png", "-o", "o.mp4", "--fps", "30000/0"}, "expected frames per second"},
        {{"render", "in.png", "-o", "o.mp4", "--fps", "1/2000"}, "expected frames per second"},
        {{"render", "in.png", "-o", "o.mp4", "--fps", "30/1/1"}, "expected frames per second"},
        {{"render", "in.png", "-o", "o.mp4", "--fps", "0x10"}, "expected frames per second"},
        {{"render", "in.png", "-o", "o.mp4", "--fps", "1e2"}, "expected frames per second"},
        {{"render", "in.png", "-o", "o.mp4", "--fps", "inf"}, "expected frames per second"},
        {{"render", "in.png", "-o", "o.mp4", "--fps", " 24"}, "expected frames per second"},
        {{"render", "in.png", "-o", "o.mp4", "--fps", "+24"}, "expected frames per second"},
        {{"render", "in.png", "-o", "o.mp4", "--fps", "2.4.1"}, "expected frames per second"},
        {{"render", "in.png", "-o", "o.mp4", "--fps", "."}, "expected frames per second"},
        {{"render", "in.png", "-o", "o.mp4", "--fps", "0"}, "expected frames per second"},
        {{"render", "in.png", "-o", "o.mp4", "--codec", "mpeg2"}, "expected h264, h265"},
        {{"render", "in.png", "-o", "o.mp4", "--crf", "64"}, "--crf '64'"},
        {{"render", "in.png", "-o", "o.mp4", "--crf", "-1"}, "--crf '-1'"},
        {{"render", "in.png", "-o", "o.mov", "--quality", "0"}, "expected 1 (best) to 31"},
        {{"render", "in.png", "-o", "o.mp4", "--background", "#12345"}, "expected a colour"},
        {{"render", "in.png", "-o", "o.mp4", "--background", "1,2,256"}, "expected a colour"},
        {{"info", "--codec", "h264"}, "does not apply to vorlant info"},
    };
    for (const auto& c : cases) {
        try {
            // Both steps run inside the try block, so a row need not say which one refuses it. The
            // bad --transfer value, for one, passes Parse and is refused only against the menus.
            ResolveEffectOptions(Parse(c.args), tooltest::TestMenuSource());
            ADD_FAILURE() << "accepted: " << ::testing::PrintToString(c.args);
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << "expected \"" << c.message << "\" in: " << e.what();
        }
    }
}

}  // namespace

namespace {

TEST(Arguments, AnAccumulationOnAZeroToOneScaleIsQueried) {
    // A bare number above 0 and up to 1 looks like a fraction, so the warning offers it times 100:
    // 0.8 becomes 80. A percent sign settles the meaning and silences it. 0 is the same on both
    // scales, and 1.5 is too large for a fraction.
    const struct {
        const char* value;
        const char* warning;  // the line expected, or empty for none
    } cases[] = {
        {"0.8", "vorlant: warning: --accumulation 0.8 is 0.8 %: did you mean 80? (write 0.8% to "
                "keep it)\n"},
        {"1", "vorlant: warning: --accumulation 1 is 1 %: did you mean 100? (write 1% to keep "
              "it)\n"},
        {"0.8%", ""},
        {"0", ""},
        {"1.5", ""},
        {"80", ""},
    };
    for (const auto& c : cases) {
        // The capture has to begin before Parse, which prints the warning, and is ended by
        // GetCapturedStderr before the next row starts another. The whole text is compared, so a
        // second line would fail as well.
        testing::internal::CaptureStderr();
        const Arguments a = Parse({"render", "in.png", "-o", "o/%d.png", "--accumulation", c.value});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.value;
        // The doubtful value is queried but not refused. This checks that a value is present, so
        // the row with 0 passes too.
        EXPECT_TRUE(a.accumulation) << c.value;
    }
}

}  // namespace

namespace {

// Audio is kept unless the switch is given, for a single input and for a comp alike. Other
// commands refuse the switch, and like --overwrite it takes no value.
TEST(Arguments, NoAudioIsARenderOption) {
    EXPECT_TRUE(Parse({"render", "in.mp4", "-o", "o.mp4"}).video.keep_audio);
    EXPECT_FALSE(Parse({"render", "in.mp4", "-o", "o.mp4", "--no-audio"}).video.keep_audio);
    EXPECT_FALSE(Parse({"render", "--comp", "c.json", "--no-audio"}).video.keep_audio);
    EXPECT_THROW(Parse({"demo", "--no-audio"}), UsageError);
    EXPECT_THROW(Parse({"render", "in.mp4", "-o", "o.mp4", "--no-audio=1"}), UsageError);
    EXPECT_NE(std::string(kUsageText).find("--no-audio"), std::string::npos);
}

}  // namespace
