// Running the frei0r hosts (ffmpeg, melt, gst-launch-1.0) on generated
// frames with the plugin, and the vorlant tool on the same frames, for the
// real-host tests. Every host gets and writes RGBA, so that nothing but the
// plugin touches the pixels.
//
// A host program that is not installed skips its tests, except under CI
// (CI set in the environment), where it fails them (REQUIRE_PROGRAM).
#ifndef VORLANT_TESTS_FREI0R_HOST_RUNS_H
#define VORLANT_TESTS_FREI0R_HOST_RUNS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/frei0r/HostPrograms.h"

namespace frei0rtest {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 8;
constexpr std::size_t kFrameBytes = kWidth * kHeight * 4;

enum class Host { kFfmpeg, kMelt, kGstreamer };

// The host's program, and its name in test names.
const char* ProgramOf(Host host);
std::string HostName(Host host);

// The folder of the built plugin, for FREI0R_PATH.
std::string PluginFolder();

// Skips (or, under CI, fails) a test whose program is missing.
#define REQUIRE_PROGRAM(name)                                                       \
    do {                                                                            \
        if (frei0rtest::FindProgram(name).empty()) {                                \
            if (std::getenv("CI") != nullptr) FAIL() << name << " is not installed"; \
            GTEST_SKIP() << name << " is not installed";                            \
        }                                                                           \
    } while (false)

// The effect's settings, as each front end spells them.
struct Settings {
    std::string instance = "paste";
    std::string transfer = "blend";
    std::string accumulation = "0.75";  // frei0r: 0 to 1
    std::string clear_to = "transparent";

    std::string Percent() const;  // for vorlant render --accumulation
    std::string Name() const;     // for test names
};

// Readable test parameters in gtest's messages.
void PrintTo(Host host, std::ostream* out);
void PrintTo(const Settings& s, std::ostream* out);

// Expects a run to have succeeded, showing its stderr when not.
void ExpectOk(const Run& run, const std::string& what);

// The first difference between two runs of kWidth x kHeight frames, or
// empty.
std::string FirstDifference(const std::vector<std::uint8_t>& got,
                            const std::vector<std::uint8_t>& expected);

// A scratch folder with the input frames as raw RGBA (in.rgba), as a PNG
// sequence (in/frame_%04d.png) and as a PNG-coded QuickTime file (in.mov),
// all the same straight-alpha pixels.
class Inputs {
public:
    Inputs();
    static std::string Size();  // "64x48"
    std::string operator/(const std::string& name) const { return dir_ / name; }
    const std::vector<std::uint8_t>& frames() const { return frames_; }

    // `vorlant render` of the PNG sequence, as raw RGBA.
    std::vector<std::uint8_t> ToolRender(const Settings& s) const;

private:
    Scratch dir_;
    std::vector<std::uint8_t> frames_;
};

// `vorlant render` of a PNG sequence (pattern), its frames written to the
// folder out and returned as raw RGBA.
std::vector<std::uint8_t> ToolRenderOf(const std::string& pattern, const std::string& out,
                                       const Settings& s);

// The same for raw RGBA frames of kWidth x kHeight; out names a folder to
// be made, and out-in a second one.
std::vector<std::uint8_t> ToolRenderOfFrames(const std::vector<std::uint8_t>& frames,
                                             const std::string& out, const Settings& s);

// The environment of a host run: FREI0R_PATH, and a GStreamer registry of
// the test's own.
std::vector<std::string> HostEnv(const Inputs& in, const std::string& frei0r_path);

// Runs the host on the input with a chain of plugin instances (with the
// host's filter `between` between neighbours, if given), writing raw RGBA;
// returns the frames. Expects the run to succeed without a word from the
// plugin.
std::vector<std::uint8_t> HostRender(Host host, const Inputs& in,
                                     const std::vector<Settings>& chain,
                                     const std::string& between = "",
                                     const std::string& frei0r_path = PluginFolder());

}  // namespace frei0rtest

#endif
