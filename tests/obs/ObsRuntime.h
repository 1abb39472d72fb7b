// libobs started headless for the filter's tests and its benchmark: the X11
// EGL platform on the X display in DISPLAY (Xvfb, with Mesa's llvmpipe),
// audio, then video through libobs-opengl on a canvas (for the tests a
// small RGBA one); OBS's own obs-ffmpeg and image-source modules and the
// built filter loaded by path; and for the tests the test frame source
// registered and every frame the canvas outputs kept with its timestamp.
#ifndef VORLANT_TESTS_OBS_OBS_RUNTIME_H
#define VORLANT_TESTS_OBS_OBS_RUNTIME_H

#include <cstdint>
#include <string>
#include <vector>

namespace obstest {

// The canvas: two frame-sized places side by side.
// OBS keeps output sizes to multiples of 4 wide and 2 high; 58 x 4 bytes
// is no power of two, so texture rows may be padded.
inline constexpr std::uint32_t kFrameWidth = 58;
inline constexpr std::uint32_t kFrameHeight = 36;
inline constexpr std::uint32_t kCanvasWidth = 2 * kFrameWidth;
inline constexpr std::uint32_t kCanvasHeight = kFrameHeight;
inline constexpr std::uint32_t kFps = 30;

// One output frame: RGBA bytes, packed rows of the canvas's width.
struct CanvasFrame {
    std::uint64_t timestamp = 0;
    std::vector<std::uint8_t> rgba;
};

// How StartObs sets libobs up; the defaults are the tests'.
struct ObsSetup {
    std::uint32_t canvas_width = kCanvasWidth;
    std::uint32_t canvas_height = kCanvasHeight;
    // Registers the test frame source (TestSource.h) and keeps every output
    // frame for TakeFrames; without it nothing reads the canvas back.
    bool test_frames = true;
};

// Starts libobs (once per process). Returns an empty string on success,
// else what failed.
std::string StartObs(const std::string& filter_path, const std::string& filter_data,
                     const ObsSetup& setup = {});

// Resets the canvas, at the size StartObs gave it, to 8 bits (BGRA output,
// the default) or to 10 bits (I010 output, which the filter takes through
// 16-bit textures), frames read back as RGBA either way when they are kept.
// Returns an empty string on success.
std::string ResetCanvas(bool ten_bit);

// Stops libobs (at exit of the test program).
void StopObs();

// The frames captured since the last call, in output order.
std::vector<CanvasFrame> TakeFrames();

// Sleeps for about this many video frames.
void WaitFrames(int frames);

}  // namespace obstest

#endif
