/*
 * Gives libobs a video source whose picture changes with each tick and a filter that times the
 * drawing of what lies below it. The source's callbacks share one Frames object, from CreateFrames
 * to DestroyFrames. RenderTimer puts each duration in the queue behind TimerDrawTimes, and the
 * benchmark takes them out with Next, so the two threads meet only there. RegisterBenchSources has
 * to run before a source is created by either id.
 */
#include "bench/obs/BenchSources.h"

#include <obs-module.h>

#include <array>

#include "tests/obs/TestSource.h"

namespace obsbench {
namespace {

constexpr int kPictureSeed = 1;

struct Frames {
    std::array<gs_texture_t*, 2> pictures{};
    std::uint64_t ticks = 0;
};

// Also cleans up after a CreateFrames that failed halfway, when a picture may still be null;
// gs_texture_destroy ignores null.
void DestroyFrames(void* data) {
    auto* frames = static_cast<Frames*>(data);
    obs_enter_graphics();
    for (gs_texture_t* picture : frames->pictures) gs_texture_destroy(picture);
    obs_leave_graphics();
    delete frames;
}

// Returns null, which libobs reports, when a texture cannot be made.
void* CreateFrames(obs_data_t*, obs_source_t*) {
    auto* frames = new Frames;
    bool made = true;
    for (int k = 0; k < 2; ++k) {
        const std::vector<std::uint8_t> pixels = Picture(k);
        const std::uint8_t* planes[] = {pixels.data()};
        // The graphics context is held only for the texture call, not while Picture computes the
        // pixels.
        obs_enter_graphics();
        frames->pictures[static_cast<std::size_t>(k)] =
            gs_texture_create(kWidth, kHeight, GS_RGBA, 1, planes, 0);
        obs_leave_graphics();
        made = made && frames->pictures[static_cast<std::size_t>(k)] != nullptr;
    }
    if (made) return frames;
    DestroyFrames(frames);
    return nullptr;
}

// Advancing here and not in RenderFrames keeps repeated draws within one tick on the same picture.
void TickFrames(void* data, float) { ++static_cast<Frames*>(data)->ticks; }

// OBS's default render has begun the effect's "Draw" technique.
void RenderFrames(void* data, gs_effect_t* effect) {
    auto* frames = static_cast<Frames*>(data);
    // Ticks 0, 1, 2, 3 select pictures 0, 1, 0, 1.
    gs_texture_t* picture = frames->pictures[frames->ticks % 2u];
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), picture);
    // A width and height of 0 draw the texture at its own size.
    gs_draw_sprite(picture, 0, 0, 0);
}

std::uint32_t FramesWidth(void*) { return kWidth; }
std::uint32_t FramesHeight(void*) { return kHeight; }
const char* FramesName(void*) { return "Vorlant benchmark frames"; }

// The filter keeps no state of its own; libobs calls a source only while
// its data is not null.
void* CreateTimer(obs_data_t*, obs_source_t* context) { return context; }
void DestroyTimer(void*) {}

void RenderTimer(void* data, gs_effect_t*) {
    const auto start = std::chrono::steady_clock::now();
    obs_source_skip_video_filter(static_cast<obs_source_t*>(data));
    // Taken before Add, so waiting for the queue's lock is not part of the measured time.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    TimerDrawTimes().Add(took.count());
}

const char* TimerName(void*) { return "Vorlant benchmark timer"; }

}  // namespace

void RegisterBenchSources() {
    // Zero-initialised, so the callbacks not set below stay null.
    obs_source_info frames{};
    frames.id = kFramesId;
    frames.type = OBS_SOURCE_TYPE_INPUT;
    frames.output_flags = OBS_SOURCE_VIDEO;
    frames.get_name = FramesName;
    frames.create = CreateFrames;
    frames.destroy = DestroyFrames;
    frames.video_tick = TickFrames;
    frames.video_render = RenderFrames;
    frames.get_width = FramesWidth;
    frames.get_height = FramesHeight;
    obs_register_source(&frames);

    obs_source_info timer{};
    timer.id = kTimerId;
    timer.type = OBS_SOURCE_TYPE_FILTER;
    timer.output_flags = OBS_SOURCE_VIDEO;
    timer.get_name = TimerName;
    timer.create = CreateTimer;
    timer.destroy = DestroyTimer;
    timer.video_render = RenderTimer;
    obs_register_source(&timer);
}

std::vector<std::uint8_t> Picture(int k) {
    return obstest::Pattern(kPictureSeed, static_cast<std::uint32_t>(k), kWidth, kHeight);
}

void DrawTimes::Add(double seconds) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        times_.push_back(seconds);
    }
    // Notifies after the lock is released, so a woken Next need not wait for this thread to let go
    // of it.
    added_.notify_all();
}

void DrawTimes::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    times_.clear();
}

std::optional<double> DrawTimes::Next(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate is tested before any waiting, so a time already queued is returned at once,
    // and a spurious wake-up does not end the wait.
    if (!added_.wait_for(hold, timeout, [&] { return !times_.empty(); })) return std::nullopt;
    const double seconds = times_.front();
    times_.pop_front();
    return seconds;
}

DrawTimes& TimerDrawTimes() {
    static DrawTimes times;
    return times;
}

}  // namespace obsbench
