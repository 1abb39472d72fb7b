// The plugin file driven in process through its frei0r entry points, as a
// host drives it: what it declares, how parameter values are read and
// refused, how time and the shared accumulation frame behave, its lifetime
// across f0r_init and f0r_deinit, and calls from several threads. Renders
// are checked against the module file driven by the reference host.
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
#include "tests/frei0r/PluginLibrary.h"

namespace {

using frei0rtest::PluginLibrary;

// Parameter positions as get_param_info reports them. Accumulation is the one double, set through
// SetAmount as a 0 to 1 fraction; the other three are text.
constexpr int kInstance = 0;
constexpr int kTransfer = 1;
constexpr int kAccumulation = 2;
constexpr int kClearTo = 3;

constexpr int kWidth = 24;
constexpr int kHeight = 16;
// Four bytes per RGBA pixel with no row padding, so 24 * 16 * 4 = 1536. Buffers in these tests are
// this long, so only instances made at kWidth by kHeight may render into them.
constexpr std::size_t kFrameBytes = kWidth * kHeight * 4;

using Frame = std::vector<std::uint8_t>;

// Draws one random block and cuts it into consecutive slices: frame k takes bytes k * 1536 up to,
// but not including, (k + 1) * 1536.
std::vector<Frame> Frames(int count, std::uint32_t seed) {
    const std::vector<std::uint8_t> bytes = frei0rtest::RandomFrames(kWidth, kHeight, count, seed);
    std::vector<Frame> frames;
    for (int k = 0; k < count; ++k) {
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(k * kFrameBytes),
                            bytes.begin() + static_cast<std::ptrdiff_t>((k + 1) * kFrameBytes));
    }
    return frames;
}

// Counts newline characters, so text without a final newline counts one line less. A result of 1
// therefore also shows that the message was terminated.
int Lines(const std::string& text) {
    int n = 0;
    for (const char c : text) n += c == '\n';
    return n;
}

// The plugin with f0r_init called, and instances destroyed at the end.
class Plugin : public ::testing::Test {
protected:
    // A failed assertion here is fatal, so googletest skips the test body and no test runs against
    // a plugin that did not start.
    void SetUp() override { ASSERT_EQ(lib_.init(), 1); }
    // Instances go before the deinit that balances SetUp's init. Both hold the session, so once
    // both are gone it ends and the next test begins with a new accumulation frame.
    void TearDown() override {
        for (f0r_instance_t instance : instances_) lib_.destruct(instance);
        lib_.deinit();
    }

    // Remembers the instance for TearDown, so a test must not destruct what it gets from here or
    // it would be destroyed twice. A refused size gives null, which is returned but not
    // remembered.
    f0r_instance_t Make(int width = kWidth, int height = kHeight) {
        f0r_instance_t instance =
            lib_.construct(static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (instance != nullptr) instances_.push_back(instance);
        return instance;
    }

    Frame Update(f0r_instance_t instance, double time, const Frame& in) {
        // The 0xAB filling makes pixels the plugin failed to write stand out; zeros could pass for
        // a transparent render.
        Frame out(kFrameBytes, 0xAB);
        lib_.update(instance, time, reinterpret_cast<const std::uint32_t*>(in.data()),
                    reinterpret_cast<std::uint32_t*>(out.data()));
        return out;
    }

    // What calling f prints on stderr.
    template <typename F>
    std::string Stderr(F&& f) {
        ::testing::internal::CaptureStderr();
        // Only what f prints between the two capture calls is returned. googletest allows one
        // stderr capture at a time, so f must not call Stderr itself.
        f();
        return ::testing::internal::GetCapturedStderr();
    }

    PluginLibrary lib_;
    std::vector<f0r_instance_t> instances_;
};

TEST_F(Plugin, InfoDescribesAnRgbaFilterWithTheModulesVersion) {
    f0r_plugin_info_t info{};
    lib_.get_plugin_info(&info);
    EXPECT_STREQ(info.name, "Vorlant");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.num_params, 4);
    ASSERT_NE(info.explanation, nullptr);
    EXPECT_EQ(std::strchr(info.explanation, '\n'), nullptr);
    // The version the plugin's own registration record carries.
    const refhost::Registration record = refhost::ReadRegistration(frei0rtest::PluginPath());
    EXPECT_EQ(record.name, "Vorlant");
    // Major is the four bits from bit 19, minor the four from bit 15. For 0x108000, shifting by 19
    // gives 2, and shifting by 15 gives 33, which the mask cuts to 1 by dropping the major bits
    // still above it: version 2.1.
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
                    {"Clear To", F0R_PARAM_STRING}};
    for (int i = 0; i < 4; ++i) {
        f0r_param_info_t info{};
        lib_.get_param_info(&info, i);
        EXPECT_STREQ(info.name, expected[i].name) << i;
        EXPECT_EQ(info.type, expected[i].type) << i;
        EXPECT_NE(info.explanation, nullptr) << i;
    }
    // -1 and 4 lie just outside the valid 0 to 3. The name put in beforehand must survive, which
    // shows the struct was not filled in for such an index.
    for (const int outside : {-1, 4, 1000}) {
        f0r_param_info_t info{"untouched", 99, nullptr};
        lib_.get_param_info(&info, outside);
        EXPECT_STREQ(info.name, "untouched");
    }
}

TEST_F(Plugin, DefaultsArePasteBlendThreeQuartersTransparent) {
    f0r_instance_t instance = Make();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(lib_.GetText(instance, kInstance), "paste");
    EXPECT_EQ(lib_.GetText(instance, kTransfer), "blend");
    // An exact comparison works because 0.75 is 49152 / 65536, with no rounding in binary.
    EXPECT_EQ(lib_.GetAmount(instance, kAccumulation), 0.75);
    EXPECT_EQ(lib_.GetText(instance, kClearTo), "transparent");
}

// Matching ignores case and surrounding spaces, and treats spaces, underscores and hyphens alike,
// a run of them counting as one: "  COMPOSITE__under " reads back as "composite-under". Transfer
// also takes an entry's number, counted from 1, so "4" is screen.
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
    // The cases share one instance, so each starts from the value the last one left. "Blend -
    // Classic" after "16" and "Current Frame" after "current" report what was already held; there
    // the empty stderr is what shows the text was accepted.
    for (const auto& c : cases) {
        std::string err = Stderr([&] { lib_.SetText(instance, c.index, c.given); });
        EXPECT_EQ(lib_.GetText(instance, c.index), c.reported) << c.given;
        EXPECT_EQ(err, "") << c.given;
    }
}

TEST_F(Plugin, UnreadableValuesKeepThePreviousOneAndWarnOnceOnOneLine) {
    f0r_instance_t instance = Make();
    ASSERT_NE(instance, nullptr);
    // Screen is not the default, so a refusal that keeps the previous value can be told from one
    // that falls back to blend.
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
        {kClearTo, "curr", "transparent"},
    };
    // Each bad text is sent three times within one capture and must yield a single line, so a
    // repeat stays silent while the next, different text warns again. The line break inside
    // "blend\nclassic" must not split its warning in two.
    for (const auto& c : cases) {
        const std::string err = Stderr([&] {
            for (int repeat = 0; repeat < 3; ++repeat) lib_.SetText(instance, c.index, c.given);
        });
        EXPECT_EQ(lib_.GetText(instance, c.index), c.kept) << c.given;
        EXPECT_EQ(Lines(err), 1) << c.given << ": " << err;
        // With a start position of 0, rfind can match only at the beginning, so this checks the
        // prefix. The next check wants the message to name the value that stays in force.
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
    // Every value is set twice, and a bad one may warn only the first time. The order of the rows
    // matters: NAN and INFINITY arrive when 7.0 has already left 1.0 in place, so their result
    // does not tell a kept value from a clamped one.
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
    // The tolerance is half of 1/65536, about 0.0000076 on the 0 to 1 scale. The table above can
    // compare exactly because its results are 0, 1 or binary fractions such as 0.25.
    EXPECT_NEAR(lib_.GetAmount(instance, kAccumulation), 0.3, 0.5 / 65536.0);
}

TEST_F(Plugin, CallsWithoutAnInstanceOrOutsideTheParametersDoNothing) {
    f0r_instance_t instance = Make();
    ASSERT_NE(instance, nullptr);
    const std::string err = Stderr([&] {
        lib_.SetText(instance, 4, "screen");
        lib_.SetText(instance, -1, "screen");
        // A null parameter pointer is ignored in silence, unlike a null text given through
        // SetText, which is refused with a warning.
        lib_.set_param_value(instance, nullptr, kTransfer);
        lib_.get_param_value(instance, nullptr, kTransfer);
        lib_.SetText(nullptr, kTransfer, "screen");
        lib_.update(nullptr, 0.0, nullptr, nullptr);
        // A live instance with null frames must return before it touches any pixel.
        lib_.update(instance, 0.0, nullptr, nullptr);
        lib_.destruct(nullptr);
    });
    EXPECT_EQ(err, "");
    // Still the default, so none of the "screen" texts sent to a wrong index or a null instance
    // reached Transfer.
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

// The plugin's renders are the module's: the same frames through the module
// file driven by the reference host give the same bytes.
TEST_F(Plugin, RendersAreTheModuleFilesRenders) {
    const std::vector<Frame> frames = Frames(4, 11);
    for (const char* transfer : {"screen", "blend", "difference", "composite-over-classic"}) {
        for (const char* clear_to : {"transparent", "current"}) {
            // Plugin instance and reference session are both made anew for each of the eight
            // combinations, and frame 0 at time 0 starts the trail over, so nothing carries across
            // from the combination before.
            f0r_instance_t instance = Make();
            ASSERT_NE(instance, nullptr);
            lib_.SetText(instance, kTransfer, transfer);
            lib_.SetText(instance, kClearTo, clear_to);
            lib_.SetAmount(instance, kAccumulation, 0.6);

            refhost::Session session(refhost::DefaultModulePath());
            auto effect = session.NewInstance();
            refhost::SetPopup(session, *effect, "Instance", "paste");
            refhost::SetPopup(session, *effect, "Transfer", transfer);
            // The module's popup calls this entry "current frame", where the plugin reports it as
            // "current".
            refhost::SetPopup(session, *effect, "Clear To",
                              std::string(clear_to) == "current" ? "current frame" : clear_to);
            // The slider is in percent, so 60 here matches the 0.6 given to the plugin.
            refhost::SetSlider(session, *effect, "Accumulation", 60.0);
            for (std::size_t k = 0; k < frames.size(); ++k) {
                // The plugin gets seconds, 0.04 per frame, while the reference session gets the
                // frame number k; both count from 0.
                const Frame out = Update(instance, 0.04 * static_cast<double>(k), frames[k]);
                refhost::OwnedWorld input(kWidth, kHeight, false);
                refhost::OwnedWorld output(kWidth, kHeight, false);
                refhost::SampleRows rows;
                rows.data = frames[k].data();
                rows.row_bytes = kWidth * 4;
                refhost::SampleRowsToWorld(rows, *input);
                ASSERT_EQ(session.Render(*effect, *input, *output, static_cast<A_long>(k)),
                          PF_Err_NONE);
                Frame expected(kFrameBytes);
                refhost::WorldToRgbaRows(*output, expected.data(), kWidth * 4);
                // Fatal on purpose: each render builds on the trail, so one wrong frame can make
                // the later ones differ too, and the first mismatch is the useful one.
                ASSERT_EQ(out, expected) << transfer << " " << clear_to << " frame " << k;
            }
        }
    }
}

TEST_F(Plugin, TimeZeroOrBeforeStartsTheTrailOver) {
    const std::vector<Frame> frames = Frames(3, 12);
    f0r_instance_t instance = Make();
    ASSERT_NE(instance, nullptr);
    lib_.SetText(instance, kTransfer, "screen");
    const Frame first = Update(instance, 0.0, frames[0]);
    const Frame second = Update(instance, 0.04, frames[1]);
    // Adds a third frame to the trail, so that getting first again below can only come from a
    // restart.
    Update(instance, 0.08, frames[2]);
    EXPECT_EQ(Update(instance, 0.0, frames[0]), first);  // a host seeking back to 0
    Update(instance, 0.04, frames[1]);
    EXPECT_EQ(Update(instance, -1.0, frames[0]), first);  // a time before 0
    // A time just after 0 continues the trail from the frame before.
    EXPECT_EQ(Update(instance, 1e-9, frames[1]), second);
    // The trail already holds frames[0] and frames[1] here, while second was rendered with only
    // frames[0] beneath it, so a trail that goes on gives another picture.
    EXPECT_NE(Update(instance, 40.0, frames[1]), second);  // milliseconds, as ffmpeg passes
}

TEST_F(Plugin, UpdateInPlaceGivesTheSameFrame) {
    const std::vector<Frame> frames = Frames(2, 13);
    f0r_instance_t a = Make();
    f0r_instance_t b = Make();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (f0r_instance_t instance : {a, b}) lib_.SetText(instance, kTransfer, "overlay");
    // Rendering at time 0 starts the trail over, so b, rendered next, is not affected by what a
    // left in the shared frame.
    const Frame expected = Update(a, 0.0, frames[0]);
    Frame same = frames[0];
    // Input and output are the same buffer, so the plugin must not depend on input pixels it has
    // already overwritten.
    lib_.update(b, 0.0, reinterpret_cast<const std::uint32_t*>(same.data()),
                reinterpret_cast<std::uint32_t*>(same.data()));
    EXPECT_EQ(same, expected);
}

// A copy instance stores its frame; a later paste instance in Blend at 100 %
// shows the accumulation frame, which is the copy instance's frame.
TEST_F(Plugin, InstancesShareTheAccumulationFrame) {
    const std::vector<Frame> frames = Frames(4, 14);
    f0r_instance_t copy = Make();
    f0r_instance_t paste = Make();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(paste, nullptr);
    lib_.SetText(copy, kInstance, "copy");
    lib_.SetAmount(paste, kAccumulation, 1.0);
    // Starts at 1 because time 0 would start the trail over. The copy instance must render first
    // in each round: paste is given frames[0] but has to return the frames[k] just stored.
    for (int k = 1; k < 4; ++k) {
        const double time = 0.04 * k;
        EXPECT_EQ(Update(copy, time, frames[static_cast<std::size_t>(k)]),
                  frames[static_cast<std::size_t>(k)]);
        EXPECT_EQ(Update(paste, time, frames[0]), frames[static_cast<std::size_t>(k)]) << k;
    }
}

// Hosts that load the plugin once per filter call f0r_init and f0r_deinit
// once per filter; instances keep the session alive after the last
// f0r_deinit; the session ends (global setdown, the frame freed) when the
// last of both goes, and the next one starts afresh.
TEST(PluginLifetime, TheSessionLastsWhileInitsOrInstancesHoldIt) {
    const std::vector<Frame> frames = Frames(2, 15);
    PluginLibrary lib;
    // Stands in for the fixture's Update. This test runs without the fixture because it needs to
    // place each init, deinit and destruct itself.
    auto update = [&](f0r_instance_t instance, double time, const Frame& in) {
        Frame out(kFrameBytes);
        lib.update(instance, time, reinterpret_cast<const std::uint32_t*>(in.data()),
                   reinterpret_cast<std::uint32_t*>(out.data()));
        return out;
    };
    ASSERT_EQ(lib.init(), 1);
    ASSERT_EQ(lib.init(), 1);
    f0r_instance_t copy = lib.construct(kWidth, kHeight);
    ASSERT_NE(copy, nullptr);
    lib.SetText(copy, kInstance, "copy");
    update(copy, 0.04, frames[0]);
    lib.deinit();
    lib.deinit();
    lib.deinit();  // one too many: ignored
    // The copy instance still holds the session and its frame.
    f0r_instance_t paste = lib.construct(kWidth, kHeight);
    ASSERT_NE(paste, nullptr);
    lib.SetAmount(paste, kAccumulation, 1.0);
    // The paste instance is given frames[1] yet returns frames[0], so the stored frame outlived
    // the deinit calls, and construct worked with no init outstanding.
    EXPECT_EQ(update(paste, 0.04, frames[1]), frames[0]);
    lib.destruct(copy);
    lib.destruct(paste);
    // All gone: a new session, whose frame starts transparent.
    ASSERT_EQ(lib.init(), 1);
    paste = lib.construct(kWidth, kHeight);
    ASSERT_NE(paste, nullptr);
    lib.SetAmount(paste, kAccumulation, 1.0);
    // Time 0.04 matters: at 0 the trail would start over anyway, and a frame left from the old
    // session would go unnoticed.
    EXPECT_EQ(update(paste, 0.04, frames[1]), Frame(kFrameBytes, 0));
    lib.destruct(paste);
    lib.deinit();
}

// frei0r allows calls for different instances from different threads at
// once; each thread here drives its own instances.
TEST_F(Plugin, InstancesOnSeveralThreadsAreSerialised) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::vector<f0r_instance_t> copies;
    std::vector<f0r_instance_t> pastes;
    // Instances are made here, before any thread starts, because Make appends to instances_
    // without a lock.
    for (int t = 0; t < kThreads; ++t) {
        copies.push_back(Make());
        pastes.push_back(Make());
        ASSERT_NE(copies.back(), nullptr);
        ASSERT_NE(pastes.back(), nullptr);
        lib_.SetText(copies.back(), kInstance, "copy");
    }
    const std::vector<Frame> frames = Frames(kThreads, 16);
    // One counter per thread, so no two threads write the same element and no lock is needed. A
    // vector<bool> would not do, since it packs neighbours into shared bytes.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs;
        // everything else is shared by reference.
        threads.emplace_back([&, t] {
            const auto i = static_cast<std::size_t>(t);
            const char* modes[] = {"screen", "add", "blend-classic", "luminosity"};
            for (int round = 0; round < kRounds; ++round) {
                lib_.SetText(pastes[i], kTransfer, modes[round % 4]);
                lib_.SetAmount(pastes[i], kAccumulation, 0.01 * round);
                Frame out(kFrameBytes);
                // Times start at 0.04, so no round restarts the trail. A copy instance returns its
                // own input whatever the other threads store, which makes this output checkable.
                lib_.update(copies[i], 0.04 * (round + 1),
                            reinterpret_cast<const std::uint32_t*>(frames[i].data()),
                            reinterpret_cast<std::uint32_t*>(out.data()));
                wrong[i] += out != frames[i];
                // The threads share one accumulation frame, so the pixels pasted here depend on
                // how their calls interleave and are not compared; only the instance's own
                // Transfer text is.
                lib_.update(pastes[i], 0.04 * (round + 1),
                            reinterpret_cast<const std::uint32_t*>(frames[i].data()),
                            reinterpret_cast<std::uint32_t*>(out.data()));
                wrong[i] += lib_.GetText(pastes[i], kTransfer) != modes[round % 4];
            }
        });
    }
    // All threads must finish before the counters are read and before the locals they refer to go
    // away.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << t;
}

}  // namespace
