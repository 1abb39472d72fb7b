// What the OBS filter's benchmark registers with libobs besides the filter:
//
// - "vorlant_bench_frames", a synchronous video source of kWidth x kHeight
//   that draws one of two premultiplied pictures (Picture), the other one
//   each video tick, as a capture source draws its latest frame: a texture
//   made once, drawn through OBS's default effect.
// - "vorlant_bench_timer", a filter that draws what it filters unchanged
//   (obs_source_skip_video_filter) and records how long that took on OBS's
//   graphics thread. Added on top of the vorlant filter, it times that
//   filter's whole draw of a frame: its parent's render into a texture, the
//   read-back, the conversions, the module's render, the upload and the
//   queued draw of the result.
#ifndef VORLANT_BENCH_OBS_BENCH_SOURCES_H
#define VORLANT_BENCH_OBS_BENCH_SOURCES_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace obsbench {

inline constexpr std::uint32_t kWidth = 1920;
inline constexpr std::uint32_t kHeight = 1080;
inline constexpr const char* kFramesId = "vorlant_bench_frames";
inline constexpr const char* kTimerId = "vorlant_bench_timer";

// Registers both with libobs (after obs_startup).
void RegisterBenchSources();

// Picture k (0 or 1): kWidth x kHeight premultiplied RGBA bytes, packed
// rows, of the kind the filter's tests show (obstest::Pattern):
// pseudo-random colour under an alpha that is 0 for a quarter of the
// pixels, 255 for a quarter and anything between for the rest.
std::vector<std::uint8_t> Picture(int k);

// The timer filters' draw times in seconds, in the order they were drawn.
// Thread-safe: the graphics thread adds, the benchmark takes.
class DrawTimes {
public:
    void Add(double seconds);
    // Forgets the times recorded so far.
    void Clear();
    // The oldest time not taken yet, waiting up to timeout for one; none if
    // no draw came in that time.
    std::optional<double> Next(std::chrono::milliseconds timeout);

private:
    std::mutex lock_;
    std::condition_variable added_;
    std::deque<double> times_;
};

DrawTimes& TimerDrawTimes();

}  // namespace obsbench

#endif
