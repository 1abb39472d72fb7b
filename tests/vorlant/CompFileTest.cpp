// Comp files: what a valid one gives, and how each kind of mistake is named.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "controls/PopupValues.h"
#include "refhost/session/ControlValues.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/run/Errors.h"
#include "vorlant/comp/CompFile.h"
#include "vorlant/comp/JsonDocument.h"
#include "vorlant/run/Interrupt.h"

namespace {

using namespace vorlant;
namespace fs = std::filesystem;
using tooltest::MenuValue;
using tooltest::TestMenus;

// The comp readers with the menus of the module under test.
Composition ParseComp(const std::string& text, const std::string& path) {
    // The qualified name is needed: the two-argument function declared here hides the library's
    // function of the same name from ordinary lookup. The tests call this shorter form.
    return vorlant::ParseComp(text, path, tooltest::TestMenuSource());
}
// The counterpart for text that comes from disk, used where the checks on the file itself matter.
Composition ReadCompFile(const std::string& path) {
    return vorlant::ReadCompFile(path, tooltest::TestMenuSource());
}

TEST(CompFile, ReadsEveryKeyWithDefaultsAndRelativePaths) {
    // The path given after the text is never opened here. Its folder, comps, is the base against
    // which relative paths in the document are resolved.
    const Composition comp = ParseComp(R"({
        "width": 320, "height": 180, "depth": 16, "fps": 23.976,
        "frames": {"first": 5, "last": 40},
        "output": "out/f_%04d.tif",
        "layers": [
          {"name": "bg", "source": "bg.mkv", "audio": false},
          {"name": "fg", "source": "/abs/fg_%04d.png", "start": -3, "position": [10, -20],
           "effect": {"instance": "Copy", "transfer": "Composite Under - Classic",
                      "accumulation": [[0, 10], [20, 90.5]], "clear_to": "current frame",
                      "buffer": "fg trail"}},
          {"name": "top", "source": "top.mov", "effect": {"transfer": 4}, "audio": true}
        ]})",
                                       "comps/a.json");
    EXPECT_EQ(comp.width, 320);
    EXPECT_EQ(comp.depth, 16);
    EXPECT_EQ(comp.first, 5);
    EXPECT_EQ(comp.last, 40);
    // 24000/1001 is about 23.97602, so the rounded decimal must be recognised and turned into the
    // exact fraction rather than kept as 23976/1000.
    EXPECT_EQ(comp.rate->num, 24000) << "23.976 is the NTSC rate";
    EXPECT_EQ(comp.rate->den, 1001);
    // Layers are recorded by index. The top layer asks to keep its audio and is number 2; bg
    // refuses it and lands in the silent list; fg says nothing and appears in neither.
    EXPECT_EQ(comp.audio_layer, 2u);
    EXPECT_EQ(comp.silent_layers, std::vector<std::size_t>{0});
    // The output pattern is resolved against the comp's folder just as the sources are, while the
    // absolute source of layer 1 further down must stay as written.
    EXPECT_EQ(comp.output, "comps/out/f_%04d.tif");
    ASSERT_EQ(comp.layers.size(), 3u);
    EXPECT_EQ(comp.layers[0].source, "comps/bg.mkv");
    // Keys left out stay unset instead of taking a default value, so a layer with no effect can be
    // told from one whose effect uses the defaults.
    EXPECT_FALSE(comp.layers[0].effect);
    EXPECT_FALSE(comp.layers[0].position);
    EXPECT_FALSE(comp.layers[0].start);
    EXPECT_EQ(comp.layers[1].start, -3);
    EXPECT_EQ(comp.layers[1].source, "/abs/fg_%04d.png");
    EXPECT_EQ(comp.layers[1].position->x, 10);
    EXPECT_EQ(comp.layers[1].position->y, -20);
    const EffectSettings& e = *comp.layers[1].effect;
    // MenuValue turns the stored setting into the number of its menu entry, so that names from the
    // file can be compared with the enumerators.
    EXPECT_EQ(MenuValue(TestMenus().instance, e.instance), kInstanceCopy);
    EXPECT_EQ(MenuValue(TestMenus().transfer, e.transfer), kTransferCompositeUnderClassic);
    EXPECT_EQ(MenuValue(TestMenus().clear_to, e.clear_to), kClearToCurrentFrame);
    EXPECT_EQ(e.buffer, "fg trail");
    // Fatal, because the next lines index the second keyframe.
    ASSERT_EQ(e.accumulation.size(), 2u);
    EXPECT_EQ(e.accumulation[1].frame, 20);
    EXPECT_DOUBLE_EQ(e.accumulation[1].value, 90.5);
    // This layer gives just a transfer, as the number 4, which must mean Screen. The other effect
    // settings checked here and at the end of the test are defaults.
    const EffectSettings& d = *comp.layers[2].effect;
    EXPECT_EQ(MenuValue(TestMenus().instance, d.instance), kInstancePaste);
    EXPECT_EQ(MenuValue(TestMenus().transfer, d.transfer), kTransferScreen);
    EXPECT_EQ(MenuValue(TestMenus().clear_to, d.clear_to), kClearToTransparent);
    // A rate may also be an exact fraction.
    const Composition ntsc = ParseComp(
        R"({"width": 8, "height": 8, "fps": "30000/1001", "layers": [{"name": "a", "source": "a.png"}]})",
        "c.json");
    // The fraction has to survive as two integers; going through a floating-point rate would lose
    // it.
    EXPECT_EQ(ntsc.rate->num, 30000);
    EXPECT_EQ(ntsc.rate->den, 1001);
    EXPECT_EQ(d.buffer, "") << "the default buffer";
    // Asking for the value at some frame tests the default of 75 percent without depending on how
    // many keyframes it is stored as.
    EXPECT_DOUBLE_EQ(AccumulationAt(d.accumulation, 3), 75.0);
}

TEST(CompFile, EachMistakeNamesItsKeyAndPlace) {
    const std::string ok_layer = R"({"name": "a", "source": "a.png"})";
    // Puts a valid layer first, so the faulty one is at index 1. That way a message that always
    // said layers[0] would fail the test.
    auto with_layer = [&](const std::string& layer) {
        return R"({"width": 8, "height": 8, "layers": [)" + ok_layer + ", " + layer + "]}";
    };
    // Several inputs contain more than one mistake, and the expected message fixes which is
    // reported first. With a depth of 12 and a layer of {}, for example, the depth must be named
    // and not the missing layer keys. Reordering the checks in the reader can therefore break
    // cases here.
    const struct {
        std::string text;
        // A fragment to be found in the message, so it may leave out the path in front and any
        // list of choices that follows.
        const char* message;
    } cases[] = {
        {"{\"width\": 8,\n \"height\": }", "not valid JSON: parse error at line 2"},
        {"[1, 2]", "top level: expected an object, got array"},
        {R"({"width": "8", "height": 8, "layers": []})", "width: expected an integer, got string"},
        {R"({"width": 8.5, "height": 8, "layers": []})",
         "width: expected an integer, got a number with a fraction"},
        {R"({"width": 0, "height": 8, "layers": []})", "width: 0 is out of range (1 to 30000)"},
        {R"({"height": 8, "layers": []})", "width: missing (required)"},
        {R"({"width": 8, "height": 8})", "layers: missing (required)"},
        {R"({"width": 8, "height": 8, "layers": []})", "layers: no layers"},
        {R"({"width": 8, "height": 8, "layers": {}})", "layers: expected an array of layers"},
        {R"({"width": 8, "height": 8, "depth": 12, "layers": [{}]})",
         "depth: 12 is not a depth (8 or 16)"},
        {R"({"width": 8, "height": 8, "colour": 1, "layers": []})", "colour: unknown key"},
        {R"({"width": 8, "width": 9, "height": 8, "layers": []})", "key \"width\" appears twice"},
        {R"({"width": 8, "height": 8, "frames": {"first": 9, "last": 3}, "layers": [{}]})",
         "frames.last: before frames.first"},
        {R"({"width": 8, "height": 8, "frames": {"first": -1}, "layers": [{}]})",
         "frames.first: -1 is out of range"},
        {with_layer(R"({"name": "b"})"), "layers[1].source: missing (required)"},
        {with_layer(R"({"name": "b", "source": 3})"), "layers[1].source: expected a string"},
        {with_layer(R"({"name": "a", "source": "b.png"})"), "layers[1]: a second layer named 'a'"},
        {with_layer(R"({"name": "b", "source": "b.png", "efect": {}})"),
         "layers[1].efect: unknown key (expected one of: name, source, start, position, effect, "
         "audio)"},
        {with_layer(R"({"name": "b", "source": "b.mp4", "audio": "yes"})"),
         "layers[1].audio: expected true or false, got string"},
        {R"({"width": 8, "height": 8, "layers": [{"name": "a", "source": "a.mp4", "audio": true},
            {"name": "b", "source": "b.mp4", "audio": true}]})",
         "layers[1].audio: layer 'a' already keeps its audio"},
        {with_layer(R"({"name": "b", "source": "b.png", "position": [1]})"),
         "layers[1].position: expected [x, y], got array"},
        {with_layer(R"({"name": "b", "source": "b.png", "position": [1, "2"]})"),
         "layers[1].position[1]: expected an integer, got string"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": []})"),
         "layers[1].effect: expected an object, got array"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"instance": "cut"}})"),
         "layers[1].effect.instance: unknown Instance 'cut'; expected copy or paste"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"transfer": ["screen"]}})"),
         "layers[1].effect.transfer: expected a Transfer name or number, got array"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"transfer": "scren"}})"),
         "layers[1].effect.transfer: unknown Transfer mode 'scren'; did you mean 'screen'?"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"transfer": 15}})"),
         "layers[1].effect.transfer: 15 is the menu's separator"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"transfer": 19}})"),
         "layers[1].effect.transfer: 19 is out of range (1 to 18)"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"accumulation": 101}})"),
         "layers[1].effect.accumulation: out of range (0 to 100)"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"accumulation": "50%"}})"),
         "layers[1].effect.accumulation: expected a percent or keyframes"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"accumulation": [[0, 5], [3]]}})"),
         "layers[1].effect.accumulation[1]: expected a keyframe [frame, percent]"},
        {with_layer(
             R"({"name": "b", "source": "b.png", "effect": {"accumulation": [[4, 5], [4, 6]]}})"),
         "layers[1].effect.accumulation[1][0]: keyframes must be in increasing frame order"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"buffer": ""}})"),
         "layers[1].effect.buffer: empty buffer name"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"buffer": 2}})"),
         "layers[1].effect.buffer: expected a string, got an integer"},
        {with_layer(R"({"name": "b", "source": "b.png", "start": 1.5})"),
         "layers[1].start: expected an integer"},
        {with_layer(R"({"name": "b", "source": "b.png", "start": 4294967296})"),
         "layers[1].start: 4294967296 is out of range"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"clear_to": true}})"),
         "layers[1].effect.clear_to: expected a string, got boolean"},
    };
    for (const auto& c : cases) {
        try {
            ParseComp(c.text, "c.json");
            // Reached only if the text was accepted. The loop goes on after that, so one run shows
            // all such cases. An exception of another type is not caught here and ends the test as
            // failed.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const InputError& e) {
            const std::string what = e.what();
            // The path given to the parser must open each message, so that the user knows which
            // file to look at.
            EXPECT_EQ(what.rfind("c.json: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos)
                << "expected \"" << c.message << "\" in: " << what;
            // A message has to stay on one line even when the input does not; the first case has a
            // line break right before its error.
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
}

TEST(CompFile, AccumulationKeyframesInterpolateLinearlyAndHoldOutside) {
    const std::vector<refhost::Keyframe> keys = {{10, 20.0}, {20, 70.0}, {30, 70.0}, {40, 0.0}};
    const struct {
        std::int64_t frame;
        double percent;
    } cases[] = {{0, 20.0}, {10, 20.0}, {15, 45.0}, {19, 65.0}, {25, 70.0}, {35, 35.0}, {99, 0.0}};
    // Between keys the value follows a straight line: frame 15 is halfway from 20 to 70, giving
    // 45, and frame 19 gives 20 + 0.9 * 50 = 65. Frame 25 lies between two equal keys and stays at
    // 70, and frame 35 is halfway down to 0. Frames 0 and 99 fall outside the keys and take the
    // first and last value.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(AccumulationAt(keys, c.frame), c.percent) << c.frame;
    // A percent as the declared slider's 16.16 value, rounded to nearest.
    refhost::Session session(std::getenv("VORLANT_MODULE"));
    // The real module's control is used, so the conversion is checked against the slider it
    // actually declares. The environment variable VORLANT_MODULE has to name the module for this
    // part.
    const std::unique_ptr<refhost::EffectInstance> instance = session.NewInstance();
    const PF_ParamDef& def = instance->Control(refhost::RequireControl(*instance, "Accumulation"));
    // 0.75 * 65536 = 49152, which is 0xC000, and 100 percent is exactly 1.0 in 16.16.
    EXPECT_EQ(refhost::SliderRaw(def, 75.0), 0xC000);
    EXPECT_EQ(refhost::SliderRaw(def, 100.0), 0x10000);
    EXPECT_EQ(refhost::SliderRaw(def, 60.0), 39322);  // 39321.6 rounded
}

}  // namespace

namespace {

// Wraps inner in depth pairs of brackets: Nested(2, "{}") gives [[{}]]. A container passed as
// inner adds its own level, so that text is three levels deep.
std::string Nested(std::size_t depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

// The message of the InputError that parsing text gives, or "" if none.
std::string ParseError(const std::string& text) {
    // Only InputError is turned into text; another exception leaves the function and fails the
    // calling test.
    try {
        ParseComp(text, "c.json");
    } catch (const InputError& e) {
        return e.what();
    }
    // An accepted text yields an empty message, so a caller's search for a fragment in it fails as
    // it should.
    return "";
}

TEST(CompFile, NestingIsLimitedWhereverItIs) {
    // Deep values that are not the last member used to be copied
    // recursively when the object grew; deep ones anywhere are refused.
    for (const std::size_t depth : {kMaxJsonDepth, std::size_t{50000}}) {
        // The root object is a level of its own, so kMaxJsonDepth arrays inside it make one level
        // too many. This is the smallest excess, and the second round of 50000 shows that depth
        // far beyond the limit is refused the same way.
        const std::string message = ParseError(R"({"width": )" + Nested(depth) +
                                               R"(, "height": 8, "layers": []})");
        EXPECT_EQ(message.rfind("c.json: width[0][0]", 0), 0u) << message.substr(0, 200);
        // The 64 is spelled out here while the inputs are built from kMaxJsonDepth, so a change of
        // the limit needs a change of this text.
        EXPECT_NE(message.find("nested more than 64 levels deep"), std::string::npos)
            << message.substr(0, 200);
        // Written in full, the place of the deepest array would repeat [0] up to 50000 times,
        // about 150000 characters.
        EXPECT_LT(message.size(), 300u) << "the place is shortened";
    }
    std::string objects;
    // Nested objects must count towards the limit just as arrays do. Each round opens one more
    // object as the value of the one before, and the same number of closing braces is added below
    // to keep the text valid JSON.
    for (int i = 0; i < 50000; ++i) objects += R"({"a": )";
    objects += "1" + std::string(50000, '}');
    EXPECT_NE(ParseError(R"({"layers": [)" + objects + R"(], "width": 8})").find("levels deep"),
              std::string::npos);

    // As deep as allowed: the document is read and the schema says what is wrong.
    const JsonDocument doc(Nested(kMaxJsonDepth - 1, "{}"), "d.json");
    JsonValue v = doc.root();
    // Steps through one array per round, kMaxJsonDepth - 1 in all, and so ends at the inner
    // object.
    for (std::size_t i = 1; i < kMaxJsonDepth; ++i) {
        // Fatal, since taking the first child below needs an array that has one.
        ASSERT_TRUE(v.is_array() && v.size() == 1u) << i;
        v = *v.children().begin();
    }
    EXPECT_TRUE(v.is_object());
    // The root and kMaxJsonDepth - 2 arrays stay within the limit, so the complaint must now be
    // about the type of width and no longer about depth.
    EXPECT_NE(ParseError(R"({"width": )" + Nested(kMaxJsonDepth - 2) +
                         R"(, "height": 8, "layers": []})")
                  .find("width: expected an integer, got array"),
              std::string::npos);
}

TEST(CompFile, LargeDocumentsAreReadInOnePass) {
    // Each of these took minutes when every member was searched for or
    // copied as the document grew.
    std::string layers;
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        // Each layer gets its own name, l0, l1 and so on, because a repeated layer name is
        // refused. The comma goes in front of every layer but the first, as JSON allows none at
        // the end.
        layers += (i ? "," : "") + std::string(R"({"name":"l)") + std::to_string(i) +
                  R"(","source":"s.png","effect":{"accumulation":[[0,5],[9,7]]}})";
    }
    const Composition comp = ParseComp(R"({"width":8,"height":8,"layers":[)" + layers + "]}", "c.json");
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_EQ(comp.layers.size(), std::size_t{count});
    // With 20000 layers counted from 0, the last one is l19999. Checking it, along with its last
    // keyframe, shows that the end of the document was read too.
    EXPECT_EQ(comp.layers.back().name, "l" + std::to_string(count - 1));
    EXPECT_DOUBLE_EQ(comp.layers.back().effect->accumulation[1].value, 7.0);

    // Many members of one object, the repeated key found after all of them.
    std::string members;
    // Every member ends in a comma, so the repeated key can follow directly. None of these keys
    // belongs to a comp, yet the repetition is what must be reported, so it has to be detected
    // before unknown keys are.
    for (int i = 0; i < 100000; ++i) members += "\"k" + std::to_string(i) + "\":[],";
    EXPECT_NE(ParseError("{" + members + R"("k12345": 1})")
                  .find("c.json: top level: key \"k12345\" appears twice in one object"),
              std::string::npos);

    // A file of the largest size read, of nothing but empty objects (the
    // most values a file can hold): the first one is named.
    std::string empties = "{}";
    // Reserving up front avoids reallocating a string of many megabytes as it grows by three bytes
    // a round. The loop stops about 100 bytes short of the limit, which leaves room for the 34
    // characters wrapped around the list below.
    empties.reserve(kMaxCompFileBytes);
    while (empties.size() < kMaxCompFileBytes - 100) empties += ",{}";
    // None of the millions of objects has a name, and reading must stop at the first fault instead
    // of gathering them all.
    EXPECT_NE(ParseError(R"({"width":8,"height":8,"layers":[)" + empties + "]}")
                  .find("c.json: layers[0].name: missing (required)"),
              std::string::npos);
}

TEST(CompFile, ValuesNoPathOrNumberCanHoldAreRefusedByPlace) {
    // Left open on purpose: each case that uses it appends a second layer and the closing
    // brackets, so its mistake is at layers[1].
    const std::string layer = R"({"width": 8, "height": 8, "layers": [{"name": "a", "source": "a.png"}, )";
    // The integers probe two different limits. 99999999999999999999 does not fit in 64 bits and is
    // refused as a number, while 18446744073709551615 is the largest unsigned 64-bit value, can
    // still be held, and must fail on the range of width instead. The same goes for
    // -9223372036854775808, the smallest signed one. Wrapping either into a narrower type could
    // turn it into a plausible width.
    const struct {
        std::string text;
        // For the size cases, 16384 * 16384 = 268435456 is exactly the allowed number of pixels,
        // so 16385x16384 is too large although each side is within its own range of 1 to 30000.
        const char* message;
    } cases[] = {
        {R"({"width": 1e400, "height": 8, "layers": []})", "c.json: width: number 1e400 is out of range"},
        {R"({"width": 8, "height": 8, "fps": -1E+999, "layers": []})",
         "c.json: fps: number -1E+999 is out of range"},
        {R"({"width": 8, "height": 8, "fps": "24", "layers": []})",
         "c.json: fps: expected a number or a fraction such as \"30000/1001\""},
        {R"({"width": 8, "height": 8, "fps": "1/0", "layers": []})",
         "c.json: fps: expected a number or a fraction"},
        {R"({"width": 99999999999999999999, "height": 8, "layers": []})",
         "c.json: width: number 99999999999999999999 is out of range"},
        {R"({"width": 18446744073709551615, "height": 8, "layers": []})",
         "c.json: width: 18446744073709551615 is out of range (1 to 30000)"},
        {R"({"width": -9223372036854775808, "height": 8, "layers": []})",
         "c.json: width: -9223372036854775808 is out of range (1 to 30000)"},
        {layer + R"({"name": "b", "source": "b\u0000.png"}]})",
         "c.json: layers[1].source: contains a NUL character (\\u0000)"},
        {layer + R"({"name": "b", "source": "b.png", "effect": {"transfer\u0000": 1}}]})",
         "c.json: layers[1].effect: key \"transfer\\x00\" contains a NUL character"},
        {R"({"width": 30000, "height": 30000, "layers": []})",
         "c.json: width and height: 30000x30000 is beyond the limit (at most 268435456 pixels)"},
        {R"({"width": 16385, "height": 16384, "layers": []})", "16385x16384 is beyond the limit"},
        {R"({"width": 30001, "height": 1, "layers": []})", "c.json: width: 30001 is out of range"},
        {"{\"width\": 8, \"height\": \"\x1b[2J\"}", "c.json: not valid JSON: parse error at line 1"},
    };
    for (const auto& c : cases) {
        // If the text is accepted this is empty, and the search below reports the case as failed.
        const std::string message = ParseError(c.text);
        EXPECT_NE(message.find(c.message), std::string::npos)
            << "expected \"" << c.message << "\" in: " << message;
        // Control characters from the input must not reach the message raw, where a terminal could
        // act on them; the last case plants an escape sequence to test this. The explicit length 2
        // is needed because a string built from the literal alone would end at its leading NUL.
        EXPECT_EQ(message.find_first_of(std::string("\0\x1b", 2)), std::string::npos) << message;
    }
    // The largest frame images may have is a valid comp size.
    EXPECT_NO_THROW(ParseComp(R"({"width": 16384, "height": 16384, "layers": [{"name": "a",
                                  "source": "a.png"}]})",
                              "c.json"));
}

TEST(CompFile, ASignalStopsTheParse) {
    // In this style the child process runs the test program afresh instead of continuing from a
    // bare fork, so it does not depend on threads the parent may have had.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The document is valid, so if the parse ends early it is because of the signal and not
    // because of an error in the text.
    const std::string text = R"({"width": 8, "height": 8, "layers": [)" +
                             std::string(R"({"name": "a", "source": "a.png"})") + "]}";
    // The block runs in a child process. The installed handler must keep SIGTERM from killing it,
    // because ExitedWithCode accepts only a normal exit. The signal is already pending when
    // parsing starts, and the parser has to notice it and throw Interrupted.
    EXPECT_EXIT(
        {
            InstallInterruptHandlers();
            raise(SIGTERM);
            try {
                ParseComp(text, "c.json");
            } catch (const Interrupted& e) {
                // Passing the signal number out as the exit code separates this path from the 0 of
                // a parse that ran to its end unaware. _Exit leaves at once, without running
                // destructors or exit handlers in the child.
                std::_Exit(e.signal_number());
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(SIGTERM), "");
}

TEST(CompFile, OnlyRegularFilesAreOpened) {
    tooltest::ScratchDir dir;
    // Opening a named pipe for reading normally blocks until a writer appears, and none does here.
    // A reader that opened the path before checking its type could hang the test instead of
    // failing it.
    const std::string fifo = dir / "pipe.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "folder.json");
    // The type that counts is that of the link's target, so going through a link must give the
    // same refusal as the pipe itself.
    fs::create_symlink(fifo, dir / "link.json");
    // The file has to exist first, as resize_file does not create it.
    tooltest::WriteFile(dir / "big.json", "");
    // One byte over the limit, 16777216 + 1, is the smallest size that must be refused. Resizing
    // reaches it without writing that much data.
    fs::resize_file(dir / "big.json", kMaxCompFileBytes + 1);
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {fifo, "pipe.json: is a named pipe (FIFO), not a regular file"},
        {dir / "link.json", "link.json: is a named pipe (FIFO), not a regular file"},
        {dir / "folder.json", "folder.json: is a folder, not a comp file"},
        {dir / "none.json", "none.json: no such file"},
        {dir / "folder.json/none.json", "none.json: no such file"},
        {dir / "big.json", "big.json: too large for a comp file (16777217 bytes; at most 16777216)"},
        {"/dev/null", "/dev/null: is a device, not a regular file"},
    };
    for (const auto& c : cases) {
        try {
            // The return value is dropped, since the test is about the exception alone.
            ReadCompFile(c.path);
            ADD_FAILURE() << "accepted: " << c.path;
        } catch (const InputError& e) {
            // The scratch folder's path comes before the file name in most messages and differs
            // between runs, so the fragments start at the file name.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << "expected \"" << c.message << "\" in: " << e.what();
        }
    }
}

}  // namespace
