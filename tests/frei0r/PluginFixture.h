// The plugin file loaded in process with f0r_init called: a test fixture
// that makes instances (destroyed at the end), renders frames through them
// and captures what the plugin prints.
#ifndef VORLANT_TESTS_FREI0R_PLUGIN_FIXTURE_H
#define VORLANT_TESTS_FREI0R_PLUGIN_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/frei0r/PluginLibrary.h"

namespace frei0rtest {

// The parameters' positions.
constexpr int kInstance = 0;
constexpr int kTransfer = 1;
constexpr int kAccumulation = 2;
constexpr int kClearTo = 3;
constexpr int kBuffer = 4;

// The frames the tests render.
constexpr int kWidth = 24;
constexpr int kHeight = 16;
constexpr std::size_t kFrameBytes = kWidth * kHeight * 4;

using Frame = std::vector<std::uint8_t>;

inline std::vector<Frame> Frames(int count, std::uint32_t seed) {
    const std::vector<std::uint8_t> bytes = frei0rtest::RandomFrames(kWidth, kHeight, count, seed);
    std::vector<Frame> frames;
    for (int k = 0; k < count; ++k) {
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(k * kFrameBytes),
                            bytes.begin() + static_cast<std::ptrdiff_t>((k + 1) * kFrameBytes));
    }
    return frames;
}

// The lines of a text.
inline int Lines(const std::string& text) {
    int n = 0;
    for (const char c : text) n += c == '\n';
    return n;
}

// The plugin with f0r_init called, and instances destroyed at the end.
class Plugin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(lib_.init(), 1); }
    void TearDown() override {
        for (f0r_instance_t instance : instances_) lib_.destruct(instance);
        lib_.deinit();
    }

    f0r_instance_t Make(int width = kWidth, int height = kHeight) {
        f0r_instance_t instance =
            lib_.construct(static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (instance != nullptr) instances_.push_back(instance);
        return instance;
    }

    Frame Update(f0r_instance_t instance, double time, const Frame& in) {
        Frame out(kFrameBytes, 0xAB);
        lib_.update(instance, time, reinterpret_cast<const std::uint32_t*>(in.data()),
                    reinterpret_cast<std::uint32_t*>(out.data()));
        return out;
    }

    // What calling f prints on stderr.
    template <typename F>
    std::string Stderr(F&& f) {
        ::testing::internal::CaptureStderr();
        f();
        return ::testing::internal::GetCapturedStderr();
    }

    PluginLibrary lib_;
    std::vector<f0r_instance_t> instances_;
};

}  // namespace frei0rtest

#endif
