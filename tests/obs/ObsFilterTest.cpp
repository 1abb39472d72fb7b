// The filter in the real libobs: sources of our own frames (TestSource.h)
// with the filter, in scenes on a headless canvas, every output frame read
// back and compared with the reference host's render of the same pictures
// (Reference.h), exactly.
#include <gtest/gtest.h>
#include <obs.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/obs/ObsRuntime.h"
#include "tests/obs/Reference.h"
#include "tests/obs/TestSource.h"

namespace obstest {
namespace {

class ObsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const std::string failed = StartObs(VORLANT_OBS_PLUGIN, VORLANT_OBS_PLUGIN_DATA);
        ASSERT_EQ(failed, "") << "libobs did not start headless";
    }
    void TearDown() override { StopObs(); }
};

std::string ModulePath() {
    const char* path = std::getenv("VORLANT_MODULE");
    return path ? path : "";
}

// One place in a scene: a source (by its seed; the same seed twice is the
// same source shown twice) with or without the filter, at x on the canvas.
struct Item {
    int seed;
    std::optional<FilterSetup> filter;
    std::uint32_t x = 0;
    int pictures = -1;  // another seed's pictures, when not negative
};

obs_data_t* FilterSettings(const FilterSetup& setup) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "instance", setup.instance.c_str());
    obs_data_set_string(settings, "transfer", setup.transfer.c_str());
    obs_data_set_double(settings, "accumulation", setup.accumulation);
    obs_data_set_string(settings, "clear_to", setup.clear_to.c_str());
    obs_data_set_string(settings, "buffer", setup.buffer.c_str());
    return settings;
}

// A scene of the items, in order (the first is drawn first), released
// with the object.
class Scene {
public:
    explicit Scene(const std::vector<Item>& items) : scene_(obs_scene_create_private("test")) {
        for (const Item& item : items) {
            if (!Source(item.seed)) {
                obs_data_t* settings = obs_data_create();
                obs_data_set_int(settings, kSeedKey, item.seed);
                if (item.pictures >= 0) obs_data_set_int(settings, kPicturesKey, item.pictures);
                obs_source_t* source =
                    obs_source_create_private(kTestSourceId, "frames", settings);
                obs_data_release(settings);
                if (item.filter) {
                    obs_data_t* filter_settings = FilterSettings(*item.filter);
                    obs_source_t* filter = obs_source_create_private(
                        "vorlant_filter", "Vorlant", filter_settings);
                    obs_data_release(filter_settings);
                    EXPECT_NE(filter, nullptr) << "the filter vorlant_filter is not registered";
                    if (filter) {
                        obs_source_filter_add(source, filter);
                        filters_.push_back(filter);
                    }
                }
                sources_.push_back({item.seed, source});
            }
            obs_sceneitem_t* placed = obs_scene_add(scene_, Source(item.seed));
            vec2 position{};
            position.x = static_cast<float>(item.x);
            obs_sceneitem_set_pos(placed, &position);
            items_.push_back(placed);
        }
    }
    ~Scene() {
        obs_set_output_source(0, nullptr);
        obs_scene_release(scene_);
        for (obs_source_t* filter : filters_) obs_source_release(filter);
        for (auto& [seed, source] : sources_) obs_source_release(source);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void Show() { obs_set_output_source(0, obs_scene_get_source(scene_)); }
    // Takes the scene off the canvas and waits for its last frames to come out.
    void Hide() {
        obs_set_output_source(0, nullptr);
        WaitFrames(8);
    }
    void SetVisible(std::size_t item, bool visible) {
        obs_sceneitem_set_visible(items_.at(item), visible);
    }
    obs_source_t* FilterAt(std::size_t index) { return filters_.at(index); }

private:
    obs_source_t* Source(int seed) {
        for (auto& [s, source] : sources_) {
            if (s == seed) return source;
        }
        return nullptr;
    }
    obs_scene_t* scene_;
    std::vector<std::pair<int, obs_source_t*>> sources_;
    std::vector<obs_source_t*> filters_;
    std::vector<obs_sceneitem_t*> items_;
};

struct Checked {
    int compared = 0;        // output frames compared with the reference
    int restarts = 0;        // ticks in which a source was drawn after a gap
    std::string mismatch;    // the first difference, or empty
    int rounded = 0;         // colour values off by more than half a level, within the slack
};

// OBS's output of a non-RGBA canvas format is straight alpha: its output
// pass divides the premultiplied canvas by alpha in linear light (colour
// decoded from sRGB, divided, encoded again). Colour under alpha 0 is left
// undefined there and not compared.
double SrgbToLinear(double u) {
    return u <= 0.04045 ? u / 12.92 : std::pow((u + 0.055) / 1.055, 2.4);
}
double LinearToSrgb(double l) {
    return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}
double OutputColour(double premultiplied, std::uint8_t alpha) {
    const double l = SrgbToLinear(std::fmax(0.0, premultiplied) / 255.0) / (alpha / 255.0);
    return std::fmin(255.0, 255.0 * LinearToSrgb(std::fmin(1.0, l)));
}

// How far llvmpipe's output pass may land from the formula for a colour
// under alpha: to the nearest level for opaque pixels; otherwise within 1.5
// levels of the outputs for canvas values half a level either side (its
// float division and sRGB arithmetic; under an alpha of a few levels, half
// a level of the canvas is many levels of output). Pictures without the
// filter need the same.
bool WithinSlack(double got, std::uint8_t premultiplied, std::uint8_t alpha) {
    if (alpha == 255) return std::fabs(got - premultiplied) <= 0.5;
    return got >= OutputColour(premultiplied - 0.5, alpha) - 1.5 &&
           got <= OutputColour(premultiplied + 0.5, alpha) + 1.5;
}

// Compares a captured frame with the premultiplied canvas the reference
// gives: alpha exactly, colour through OBS's output formula (WithinSlack).

void Compare(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& got,
             std::uint64_t time, Checked& checked) {
    for (std::size_t i = 0; i < expected.size(); i += 4) {
        const std::uint8_t alpha = expected[i + 3];
        for (std::size_t c = 0; c < 4; ++c) {
            double want = expected[i + c];
            if (c < 3) {
                if (alpha == 0) continue;
                want = OutputColour(expected[i + c], alpha);
                if (std::fabs(got[i + c] - want) > 0.5) ++checked.rounded;
                if (WithinSlack(got[i + c], expected[i + c], alpha)) continue;
            } else if (got[i + c] == want) {
                continue;
            }
            if (!checked.mismatch.empty()) continue;
            const std::size_t pixel = i / 4;
            std::ostringstream text;
            text << "frame at " << time << " ns (compared frame " << checked.compared
                 << "), pixel (" << pixel % kCanvasWidth << ", " << pixel / kCanvasWidth
                 << ") channel " << c << ": got " << int{got[i + c]} << ", expected " << want
                 << " (premultiplied " << int{expected[i + c]} << " under alpha " << int{alpha}
                 << ")";
            checked.mismatch = text.str();
        }
    }
}

// Replays every tick in which the items' sources were drawn through the
// reference, in render order, and compares each captured frame of those
// ticks with the canvas the reference gives.
Checked Check(const std::vector<Item>& items, const std::vector<CanvasFrame>& frames) {
    Checked checked;
    Reference reference(ModulePath());
    std::vector<int> seeds;  // distinct, in render order
    std::vector<int> filter_of;
    for (const Item& item : items) {
        bool seen = false;
        for (int s : seeds) seen = seen || s == item.seed;
        if (seen) continue;
        seeds.push_back(item.seed);
        filter_of.push_back(item.filter ? reference.AddFilter(*item.filter) : -1);
    }
    std::vector<std::map<std::uint64_t, Shown>> shown;
    std::set<std::uint64_t> ticks;
    for (int seed : seeds) {
        shown.push_back(ShownBy(seed));
        for (const auto& [time, what] : shown.back()) ticks.insert(time);
    }
    std::map<std::uint64_t, const CanvasFrame*> captured;
    for (const CanvasFrame& frame : frames) captured[frame.timestamp] = &frame;

    for (std::uint64_t time : ticks) {
        std::vector<std::optional<std::vector<std::uint8_t>>> out(seeds.size());
        for (std::size_t s = 0; s < seeds.size(); ++s) {
            const auto found = shown[s].find(time);
            if (found == shown[s].end()) continue;
            if (found->second.after_gap) ++checked.restarts;
            const std::vector<std::uint8_t> picture = Pattern(seeds[s], found->second.picture);
            out[s] = filter_of[s] < 0
                         ? picture
                         : reference.Render(filter_of[s], picture, found->second.after_gap);
        }
        const auto frame = captured.find(time);
        if (frame == captured.end()) continue;
        std::vector<std::uint8_t> expected(std::size_t{kCanvasWidth} * kCanvasHeight * 4u, 0);
        for (const Item& item : items) {
            std::size_t s = 0;
            while (seeds[s] != item.seed) ++s;
            if (!out[s]) continue;
            for (std::uint32_t y = 0; y < kFrameHeight; ++y) {
                std::copy_n(out[s]->data() + std::size_t{y} * kFrameWidth * 4u, kFrameWidth * 4u,
                            expected.data() + (std::size_t{y} * kCanvasWidth + item.x) * 4u);
            }
        }
        ++checked.compared;
        Compare(expected, frame->second->rgba, time, checked);
    }
    std::printf("compared %d output frames; %d colour values more than half a level off\n",
                checked.compared, checked.rounded);
    return checked;
}

// Shows the scene for this many frames and checks every frame it output.
Checked Play(const std::vector<Item>& items, int frames) {
    TakeFrames();
    ForgetShown();
    Scene scene(items);
    scene.Show();
    WaitFrames(frames);
    scene.Hide();
    return Check(items, TakeFrames());
}

// Every item of a list property as "name=value", joined by ", ".
std::string ListItems(obs_properties_t* props, const char* key) {
    obs_property_t* list = obs_properties_get(props, key);
    if (list == nullptr) return "(no property " + std::string(key) + ")";
    std::string items;
    for (std::size_t i = 0; i < obs_property_list_item_count(list); ++i) {
        if (!items.empty()) items += ", ";
        items += std::string(obs_property_list_item_name(list, i)) + "=" +
                 obs_property_list_item_string(list, i);
    }
    return items;
}

TEST(ObsFilterSettings, ShowTheModulesMenusUnderTheStoredSpellingsAndLocalisedNames) {
    EXPECT_STREQ(obs_source_get_display_name("vorlant_filter"), "Vorlant Echo");
    obs_properties_t* props = obs_get_source_properties("vorlant_filter");
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(ListItems(props, "instance"), "Paste=paste, Copy=copy");
    EXPECT_EQ(ListItems(props, "clear_to"), "Transparent=transparent, Current Frame=current");
    const std::string transfer = ListItems(props, "transfer");
    EXPECT_EQ(transfer.rfind("Blend=blend, Composite Over=composite-over, ", 0), 0u) << transfer;
    EXPECT_NE(transfer.find("Soft Light=soft-light"), std::string::npos) << transfer;
    EXPECT_NE(transfer.find("Blend - Classic=blend-classic"), std::string::npos) << transfer;
    EXPECT_EQ(transfer.find("=,"), std::string::npos) << "a separator is listed: " << transfer;
    obs_property_t* accumulation = obs_properties_get(props, "accumulation");
    ASSERT_NE(accumulation, nullptr);
    EXPECT_EQ(obs_property_get_type(accumulation), OBS_PROPERTY_FLOAT);
    EXPECT_EQ(obs_property_float_min(accumulation), 0.0);
    EXPECT_EQ(obs_property_float_max(accumulation), 100.0);
    obs_property_t* buffer = obs_properties_get(props, "buffer");
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(obs_property_get_type(buffer), OBS_PROPERTY_TEXT);
    EXPECT_STREQ(obs_property_description(buffer), "Trail buffer");
    obs_properties_destroy(props);

    obs_data_t* defaults = obs_get_source_defaults("vorlant_filter");
    EXPECT_STREQ(obs_data_get_string(defaults, "instance"), "paste");
    EXPECT_STREQ(obs_data_get_string(defaults, "transfer"), "blend");
    EXPECT_EQ(obs_data_get_double(defaults, "accumulation"), 75.0);
    EXPECT_STREQ(obs_data_get_string(defaults, "clear_to"), "transparent");
    EXPECT_STREQ(obs_data_get_string(defaults, "buffer"), "");
    obs_data_release(defaults);
}

TEST(ObsFilterSettings, GreyOutWhatTheModuleDisablesForTheInstanceAndTransfer) {
    struct Case {
        const char* instance;
        const char* transfer;
        bool transfer_on, accumulation_on, clear_to_on;
    };
    const Case cases[] = {
        {"copy", "blend", false, false, false},
        {"paste", "blend", true, true, true},
        {"paste", "blend-classic", true, true, true},
        {"paste", "screen", true, true, false},
    };
    for (const Case& c : cases) {
        obs_properties_t* props = obs_get_source_properties("vorlant_filter");
        ASSERT_NE(props, nullptr);
        obs_data_t* settings = obs_get_source_defaults("vorlant_filter");
        obs_data_set_string(settings, "instance", c.instance);
        obs_data_set_string(settings, "transfer", c.transfer);
        EXPECT_TRUE(obs_property_modified(obs_properties_get(props, "instance"), settings));
        const auto on = [&](const char* key) {
            return obs_property_enabled(obs_properties_get(props, key));
        };
        EXPECT_EQ(on("transfer"), c.transfer_on) << c.instance << " " << c.transfer;
        EXPECT_EQ(on("accumulation"), c.accumulation_on) << c.instance << " " << c.transfer;
        EXPECT_EQ(on("clear_to"), c.clear_to_on) << c.instance << " " << c.transfer;
        obs_data_release(settings);
        obs_properties_destroy(props);
    }
}

constexpr int kFrames = 24;
constexpr std::uint32_t kRight = kFrameWidth;

TEST(ObsCanvas, ShowsTheTestPicturesExactlyWithoutTheFilter) {
    // The capture path itself: what the pictures look like on the canvas
    // when nothing filters them.
    const Checked checked = Play({{1, std::nullopt, 0}, {2, std::nullopt, kRight}}, kFrames);
    EXPECT_GE(checked.compared, kFrames / 3);
    EXPECT_EQ(checked.mismatch, "");
}

struct ModeCase {
    const char* transfer;
    double accumulation;
    const char* clear_to;
};

class ObsFilterModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ObsFilterModes, EveryFrameMatchesTheReferenceTrail) {
    const ModeCase& mode = GetParam();
    FilterSetup setup;
    setup.transfer = mode.transfer;
    setup.accumulation = mode.accumulation;
    setup.clear_to = mode.clear_to;
    const Checked checked = Play({{10, setup, 0}}, kFrames);
    EXPECT_GE(checked.compared, kFrames / 3);
    EXPECT_EQ(checked.restarts, 1) << "the trail restarted while the source was shown";
    EXPECT_EQ(checked.mismatch, "");
}

INSTANTIATE_TEST_SUITE_P(Modes, ObsFilterModes,
                         ::testing::Values(ModeCase{"blend", 75.0, "transparent"},
                                           ModeCase{"screen", 90.0, "current"},
                                           ModeCase{"composite-over-classic", 50.0, "transparent"},
                                           ModeCase{"difference", 100.0, "current"}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                             std::string name = info.param.transfer;
                             for (char& c : name) c = c == '-' ? '_' : c;
                             return name + "_" + std::to_string(info.index);
                         });

TEST(ObsFilter, TwoDrawsInOneTickShowTheSameFrameAndAdvanceTheTrailOnce) {
    FilterSetup setup;
    setup.transfer = "screen";
    // One source, its filter drawn twice every frame.
    const Checked checked = Play({{20, setup, 0}, {20, setup, kRight}}, kFrames);
    EXPECT_GE(checked.compared, kFrames / 3);
    EXPECT_EQ(checked.mismatch, "");
}

TEST(ObsFilter, CopyOnOneSourcePairsWithPasteOnALaterOne) {
    FilterSetup copy;
    copy.instance = "copy";
    FilterSetup paste;
    paste.transfer = "lighten";
    paste.accumulation = 80.0;
    const Checked checked = Play({{30, copy, 0}, {31, paste, kRight}}, kFrames);
    EXPECT_GE(checked.compared, kFrames / 3);
    EXPECT_EQ(checked.mismatch, "");
}

struct BufferCase {
    const char* left;
    const char* right;
};

class ObsFilterBuffers : public ::testing::TestWithParam<BufferCase> {};

TEST_P(ObsFilterBuffers, PastesShareATrailOnlyUnderOneBufferName) {
    // Two Paste filters on two sources: under one name the second combines
    // its frame with what the first left in the buffer; under two names
    // each keeps its own trail.
    FilterSetup left;
    left.buffer = GetParam().left;
    FilterSetup right;
    right.transfer = "add";
    right.buffer = GetParam().right;
    const Checked checked = Play({{40, left, 0}, {41, right, kRight}}, kFrames);
    EXPECT_GE(checked.compared, kFrames / 3);
    EXPECT_EQ(checked.mismatch, "");
}

INSTANTIATE_TEST_SUITE_P(Buffers, ObsFilterBuffers,
                         ::testing::Values(BufferCase{"", ""}, BufferCase{"left", "right"},
                                           BufferCase{"same", "same"}, BufferCase{"", "other"}),
                         [](const ::testing::TestParamInfo<BufferCase>& info) {
                             const auto name = [](const char* buffer) {
                                 return *buffer ? std::string(buffer) : std::string("shared");
                             };
                             return name(info.param.left) + "_" + name(info.param.right);
                         });

TEST(ObsFilter, RestartsTheTrailWhenTheSourceIsShownAgain) {
    FilterSetup setup;
    setup.transfer = "screen";
    setup.accumulation = 95.0;
    const std::vector<Item> items = {{50, setup, 0}};
    TakeFrames();
    ForgetShown();
    {
        Scene scene(items);
        scene.Show();
        WaitFrames(kFrames / 2);
        scene.SetVisible(0, false);
        WaitFrames(6);
        scene.SetVisible(0, true);
        WaitFrames(kFrames / 2);
        scene.Hide();
    }
    const Checked checked = Check(items, TakeFrames());
    EXPECT_GE(checked.compared, kFrames / 3);
    EXPECT_EQ(checked.restarts, 2) << "the source was shown twice";
    EXPECT_EQ(checked.mismatch, "");
}

// How the canvas's left and right halves differ, colour channel by channel,
// and whether the left half is black throughout.
struct Halves {
    int largest_difference = 0;
    long total_difference = 0;
    bool left_black = true;

    double MeanDifference() const {
        return static_cast<double>(total_difference) / (kFrameWidth * kFrameHeight * 3.0);
    }
};

Halves CompareHalves(const CanvasFrame& frame) {
    Halves halves;
    for (std::uint32_t y = 0; y < kCanvasHeight; ++y) {
        for (std::uint32_t x = 0; x < kFrameWidth; ++x) {
            for (std::uint32_t c = 0; c < 3; ++c) {
                const int left = frame.rgba[(std::size_t{y} * kCanvasWidth + x) * 4 + c];
                const int right =
                    frame.rgba[(std::size_t{y} * kCanvasWidth + x + kFrameWidth) * 4 + c];
                halves.largest_difference = std::max(halves.largest_difference,
                                                     std::abs(left - right));
                halves.total_difference += std::abs(left - right);
                halves.left_black = halves.left_black && left == 0;
            }
        }
    }
    return halves;
}

bool RightBlack(const CanvasFrame& frame) {
    for (std::uint32_t y = 0; y < kCanvasHeight; ++y) {
        for (std::uint32_t x = kFrameWidth; x < kCanvasWidth; ++x) {
            for (std::uint32_t c = 0; c < 3; ++c) {
                if (frame.rgba[(std::size_t{y} * kCanvasWidth + x) * 4 + c] != 0) return false;
            }
        }
    }
    return true;
}

// The frames in which every item's source was drawn, showing the same
// picture, after showing the scene for this many frames.
std::vector<CanvasFrame> DrawnFrames(const std::vector<Item>& items, int frames) {
    TakeFrames();
    ForgetShown();
    {
        Scene scene(items);
        scene.Show();
        WaitFrames(frames);
        scene.Hide();
    }
    std::vector<std::map<std::uint64_t, Shown>> shown;
    for (const Item& item : items) shown.push_back(ShownBy(item.seed));
    std::vector<CanvasFrame> drawn;
    for (CanvasFrame& frame : TakeFrames()) {
        bool same = true;
        std::optional<std::uint32_t> picture;
        for (const auto& by_time : shown) {
            const auto found = by_time.find(frame.timestamp);
            same = same && found != by_time.end() &&
                   (!picture || *picture == found->second.picture);
            if (found != by_time.end()) picture = found->second.picture;
        }
        if (same) drawn.push_back(std::move(frame));
    }
    return drawn;
}

TEST(ObsFilterTenBitCanvas, GoesThroughSixteenBitTexturesAndBack) {
    // A 10-bit output format: the filter stages 16-bit textures into 16-bit
    // worlds. The frames come through OBS's own YUV conversion and back to
    // RGBA, so each half is compared with a half that went through the same
    // conversion: a source showing the same pictures without the filter.
    ASSERT_EQ(ResetCanvas(true), "");
    struct Restore {
        ~Restore() { EXPECT_EQ(ResetCanvas(false), ""); }
    } restore;

    FilterSetup copy;
    copy.instance = "copy";
    const std::vector<CanvasFrame> copied =
        DrawnFrames({{70, copy, 0}, {71, std::nullopt, kRight, 70}}, kFrames);
    double largest_mean = 0.0;
    ASSERT_GE(copied.size(), static_cast<std::size_t>(kFrames / 3));
    for (const CanvasFrame& frame : copied) {
        // A Copy filter passes its source through within a level of 16 bits.
        // On this canvas OBS converts what sources draw into its own colour
        // space, and the filter's output and the bare source do not come out
        // of that the same: most channels within 2 levels, a few partly
        // transparent ones up to 30, 1.6 levels on average (measured). A
        // picture mirrored, shifted or with its channels swapped is off by
        // tens of levels on average.
        const Halves halves = CompareHalves(frame);
        ASSERT_LT(halves.MeanDifference(), 4.0)
            << "frame at " << frame.timestamp << ", " << (&frame - copied.data()) << " of "
            << copied.size() << " drawn" << (halves.left_black ? ", the filtered half black" : "")
            << (RightBlack(frame) ? ", the bare half black" : "");
        largest_mean = std::max(largest_mean, halves.MeanDifference());
    }

    std::printf("largest mean difference of a frame: %.3f levels\n", largest_mean);

    // Blend at 100 % from Transparent keeps the empty trail: black on a
    // canvas without alpha, where an unfiltered source is not.
    FilterSetup empty;
    empty.accumulation = 100.0;
    const std::vector<CanvasFrame> pasted =
        DrawnFrames({{72, empty, 0}, {73, std::nullopt, kRight, 72}}, kFrames);
    ASSERT_GE(pasted.size(), static_cast<std::size_t>(kFrames / 3));
    for (const CanvasFrame& frame : pasted) {
        const Halves halves = CompareHalves(frame);
        ASSERT_TRUE(halves.left_black) << "frame at " << frame.timestamp;
        ASSERT_GT(halves.largest_difference, 100) << "frame at " << frame.timestamp;
    }
}

}  // namespace
}  // namespace obstest

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new obstest::ObsEnvironment);
    return RUN_ALL_TESTS();
}
