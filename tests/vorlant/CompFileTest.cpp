// Comp files: what a valid one gives, and how each kind of mistake is named.
#include <gtest/gtest.h>

#include "vorlant/cli/Errors.h"
#include "vorlant/comp/CompFile.h"

namespace {

using namespace vorlant;

TEST(CompFile, ReadsEveryKeyWithDefaultsAndRelativePaths) {
    const Composition comp = ParseComp(R"({
        "width": 320, "height": 180, "depth": 16, "fps": 23.976,
        "frames": {"first": 5, "last": 40},
        "output": "out/f_%04d.tif",
        "layers": [
          {"name": "bg", "source": "bg.png"},
          {"name": "fg", "source": "/abs/fg_%04d.png", "position": [10, -20],
           "effect": {"instance": "Copy", "transfer": "Composite Under - Classic",
                      "accumulation": [[0, 10], [20, 90.5]], "clear_to": "current frame"}},
          {"name": "top", "source": "top.mov", "effect": {"transfer": 4}}
        ]})",
                                       "comps/a.json");
    EXPECT_EQ(comp.width, 320);
    EXPECT_EQ(comp.depth, 16);
    EXPECT_EQ(comp.first, 5);
    EXPECT_EQ(comp.last, 40);
    EXPECT_EQ(comp.rate->num, 23976);
    EXPECT_EQ(comp.rate->den, 1000);
    EXPECT_EQ(comp.output, "comps/out/f_%04d.tif");
    ASSERT_EQ(comp.layers.size(), 3u);
    EXPECT_EQ(comp.layers[0].source, "comps/bg.png");
    EXPECT_FALSE(comp.layers[0].effect);
    EXPECT_FALSE(comp.layers[0].position);
    EXPECT_EQ(comp.layers[1].source, "/abs/fg_%04d.png");
    EXPECT_EQ(comp.layers[1].position->x, 10);
    EXPECT_EQ(comp.layers[1].position->y, -20);
    const EffectSettings& e = *comp.layers[1].effect;
    EXPECT_EQ(e.instance, kInstanceCopy);
    EXPECT_EQ(e.transfer, kTransferCompositeUnderClassic);
    EXPECT_EQ(e.clear_to, kClearToCurrentFrame);
    ASSERT_EQ(e.accumulation.size(), 2u);
    EXPECT_EQ(e.accumulation[1].frame, 20);
    EXPECT_DOUBLE_EQ(e.accumulation[1].percent, 90.5);
    const EffectSettings& d = *comp.layers[2].effect;
    EXPECT_EQ(d.instance, kInstancePaste);
    EXPECT_EQ(d.transfer, kTransferScreen);
    EXPECT_EQ(d.clear_to, kClearToTransparent);
    EXPECT_DOUBLE_EQ(AccumulationAt(d.accumulation, 3), 75.0);
}

TEST(CompFile, EachMistakeNamesItsKeyAndPlace) {
    const std::string ok_layer = R"({"name": "a", "source": "a.png"})";
    auto with_layer = [&](const std::string& layer) {
        return R"({"width": 8, "height": 8, "layers": [)" + ok_layer + ", " + layer + "]}";
    };
    const struct {
        std::string text;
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
         "layers[1].efect: unknown key (expected one of: name, source, position, effect)"},
        {with_layer(R"({"name": "b", "source": "b.png", "position": [1]})"),
         "layers[1].position: expected [x, y], got array"},
        {with_layer(R"({"name": "b", "source": "b.png", "position": [1, "2"]})"),
         "layers[1].position[1]: expected an integer, got string"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": []})"),
         "layers[1].effect: expected an object, got array"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"instance": "cut"}})"),
         "layers[1].effect.instance: 'cut' is not copy or paste"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"transfer": ["screen"]}})"),
         "layers[1].effect.transfer: expected a Transfer name or number, got array"},
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"transfer": "scren"}})"),
         "layers[1].effect.transfer: 'scren' is not a name such as"},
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
        {with_layer(R"({"name": "b", "source": "b.png", "effect": {"clear_to": true}})"),
         "layers[1].effect.clear_to: expected a string, got boolean"},
    };
    for (const auto& c : cases) {
        try {
            ParseComp(c.text, "c.json");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const InputError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("c.json: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos)
                << "expected \"" << c.message << "\" in: " << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
}

TEST(CompFile, AccumulationKeyframesInterpolateLinearlyAndHoldOutside) {
    const std::vector<Keyframe> keys = {{10, 20.0}, {20, 70.0}, {30, 70.0}, {40, 0.0}};
    const struct {
        std::int64_t frame;
        double percent;
    } cases[] = {{0, 20.0}, {10, 20.0}, {15, 45.0}, {19, 65.0}, {25, 70.0}, {35, 35.0}, {99, 0.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(AccumulationAt(keys, c.frame), c.percent) << c.frame;
    EXPECT_EQ(PercentToFixed(75.0), 0xC000);
    EXPECT_EQ(PercentToFixed(100.0), 0x10000);
    EXPECT_EQ(PercentToFixed(60.0), 39322);  // 39321.6 rounded
}

}  // namespace
