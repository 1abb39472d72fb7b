/*
 * Runs libobs for a test process and gathers the canvas's frames in one shared list. StartObs
 * stores the setup, then brings up display, libobs, audio, video and modules in that order, and
 * last hooks up OnFrame. libobs calls OnFrame from its own thread, so the list is guarded by
 * frames_lock, and TakeFrames empties it under the same lock. OnFrame reads setup_used and
 * converted without a lock, which works because both are written while the callback is not
 * registered. ResetCanvas therefore takes the callback off, changes the format and puts it back.
 */
#include "tests/obs/ObsRuntime.h"

#include <X11/Xlib.h>
#include <obs-module.h>
#include <obs-nix-platform.h>
#include <obs.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/obs/TestSource.h"

namespace obstest {
namespace {

std::mutex frames_lock;
std::vector<CanvasFrame> frames;
Display* display = nullptr;
bool started = false;
bool converted = false;  // frames come as RGBA (converted by libobs), not BGRA
ObsSetup setup_used;

// The frame's memory belongs to libobs and is valid only during the call, hence the copy.
void OnFrame(void*, video_data* frame) {
    const std::uint32_t width = setup_used.canvas_width;
    const std::uint32_t height = setup_used.canvas_height;
    CanvasFrame copy;
    copy.timestamp = frame->timestamp;
    copy.rgba.resize(std::size_t{width} * height * 4u);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Source rows are linesize apart, which may exceed width x 4 (464 bytes for a 116-pixel
        // canvas), while the copy's rows are packed.
        const std::uint8_t* in = frame->data[0] + std::size_t{y} * frame->linesize[0];
        std::uint8_t* out = copy.rgba.data() + std::size_t{y} * width * 4u;
        for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
            // BGRA holds blue in byte 0 and red in byte 2, so those two trade places; converted
            // frames are in order already.
            out[0] = converted ? in[0] : in[2];
            out[1] = in[1];
            out[2] = converted ? in[2] : in[0];
            out[3] = in[3];
        }
    }
    // Locked only after the pixels are copied, so TakeFrames never waits for a copy.
    std::lock_guard<std::mutex> lock(frames_lock);
    frames.push_back(std::move(copy));
}

std::string LoadModule(const std::string& path, const std::string& data) {
    obs_module_t* module = nullptr;
    const int opened = obs_open_module(&module, path.c_str(), data.c_str());
    if (opened != MODULE_SUCCESS) {
        return "cannot open the OBS module " + path + " (code " + std::to_string(opened) + ")";
    }
    if (!obs_init_module(module)) return "the OBS module " + path + " did not load";
    return "";
}

std::string ResetVideo(bool ten_bit) {
    obs_video_info video{};
    video.graphics_module = "libobs-opengl";
    video.fps_num = kFps;
    video.fps_den = 1;
    video.base_width = setup_used.canvas_width;
    video.base_height = setup_used.canvas_height;
    // Output size equals base size, so no scaling alters the pixels.
    video.output_width = setup_used.canvas_width;
    video.output_height = setup_used.canvas_height;
    // BGRA: the canvas as it is (less OBS's alpha division, see the tests);
    // RGBA output would go through another pass.
    video.output_format = ten_bit ? VIDEO_FORMAT_I010 : VIDEO_FORMAT_BGRA;
    video.adapter = 0;
    video.gpu_conversion = ten_bit;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_FULL;
    video.scale_type = OBS_SCALE_POINT;
    const int reset = obs_reset_video(&video);
    if (reset != OBS_VIDEO_SUCCESS) {
        return "obs_reset_video with libobs-opengl failed (code " + std::to_string(reset) + ")";
    }
    return "";
}

}  // namespace

std::string StartObs(const std::string& filter_path, const std::string& filter_data,
                     const ObsSetup& setup) {
    if (started) return "";
    setup_used = setup;
    display = XOpenDisplay(nullptr);
    if (display == nullptr) return "cannot open the X display (is DISPLAY set, Xvfb running?)";
    // Platform and display have to be set before libobs starts, as it takes them from here.
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display);
    if (!obs_startup("en-US", nullptr, nullptr)) return "obs_startup failed";
    // Set before the later steps, so that StopObs still shuts libobs down when one of them fails.
    started = true;

    obs_audio_info audio{};
    audio.samples_per_sec = 48000;
    audio.speakers = SPEAKERS_STEREO;
    if (!obs_reset_audio(&audio)) return "obs_reset_audio failed";

    const std::string reset = ResetVideo(false);
    if (!reset.empty()) return reset;

    const std::string plugins = "/usr/lib/x86_64-linux-gnu/obs-plugins/";
    const std::string data = "/usr/share/obs/obs-plugins/";
    for (const char* name : {"obs-ffmpeg", "image-source"}) {
        const std::string failed =
            LoadModule(plugins + name + ".so", data + name);
        if (!failed.empty()) return failed;
    }
    const std::string failed = LoadModule(filter_path, filter_data);
    if (!failed.empty()) return failed;
    // Runs the modules' post-load hooks, so it follows the last LoadModule.
    obs_post_load_modules();

    if (setup.test_frames) {
        RegisterTestSource();
        // With no conversion given, frames arrive in the output format, BGRA here.
        obs_add_raw_video_callback(nullptr, OnFrame, nullptr);
    }
    return "";
}

std::string ResetCanvas(bool ten_bit) {
    // Video cannot be reset while anything reads its frames.
    obs_remove_raw_video_callback(OnFrame, nullptr);
    const std::string reset = ResetVideo(ten_bit);
    // Changed while no callback is registered; a frame read with the wrong value would have red
    // and blue swapped.
    converted = ten_bit;
    if (setup_used.test_frames && ten_bit) {
        // I010 is planar, but OnFrame reads four packed bytes per pixel, so libobs is asked to
        // convert.
        video_scale_info rgba{};
        rgba.format = VIDEO_FORMAT_RGBA;
        rgba.width = setup_used.canvas_width;
        rgba.height = setup_used.canvas_height;
        rgba.range = VIDEO_RANGE_FULL;
        rgba.colorspace = VIDEO_CS_709;
        obs_add_raw_video_callback(&rgba, OnFrame, nullptr);
    } else if (setup_used.test_frames) {
        obs_add_raw_video_callback(nullptr, OnFrame, nullptr);
    }
    return reset;
}

void StopObs() {
    if (!started) return;
    obs_remove_raw_video_callback(OnFrame, nullptr);
    // Channel 0 gives up its source before shutdown, so the channel no longer holds a reference to
    // it.
    obs_set_output_source(0, nullptr);
    obs_shutdown();
    started = false;
    // Closed after obs_shutdown, because libobs uses this connection while it runs.
    if (display != nullptr) XCloseDisplay(display);
    display = nullptr;
}

std::vector<CanvasFrame> TakeFrames() {
    std::lock_guard<std::mutex> lock(frames_lock);
    std::vector<CanvasFrame> taken;
    // The swap leaves the shared list empty and holds the lock only briefly, however many frames
    // there are.
    taken.swap(frames);
    return taken;
}

void WaitFrames(int count) {
    // Multiplying first keeps the precision: 3 frames give 3000 / 30 = 100 ms, and 1 frame gives
    // 33 ms, rounded down.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 * count / static_cast<int>(kFps)));
}

}  // namespace obstest
