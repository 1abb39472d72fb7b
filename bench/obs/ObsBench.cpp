// The OBS filter's benchmark: its whole draw of a 1920x1080 frame in libobs
// (started headless as the filter's tests start it: X11 EGL on the X display
// in DISPLAY, libobs-opengl, the built plugin loaded by path), and the
// frame's trips down from and up to the graphics card on their own, with and
// without their conversions. Run it under Xvfb (tests/obs/run-in-xvfb.sh).
//
// Cases, named <group>/<operation>/<depth>/<width>x<height>/<threads>, the
// threads being the pixel threads the filter uses (one per hardware thread):
//   obs/filter_paste_blend  the filter (Paste, Blend, the default settings)
//                           drawing a changing source: its time on OBS's
//                           graphics thread per frame, on an 8-bit (BGRA) or
//                           10-bit (I010, 16-bit textures) canvas
//   obs/download            stage a texture, map it, convert it to a world
//   obs/upload              convert a world to rows, set a texture's image
//   obs/to_straight         the download's conversion alone
//   obs/to_premultiplied    the upload's conversion alone
// Every case reports its own measured time (Google Benchmark's manual time).
// Without options every case runs five times for at least 0.5 s each;
// Google Benchmark's options override that.
#include <benchmark/benchmark.h>
#include <obs.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/obs/BenchSources.h"
#include "obs/FrameTransfer.h"
#include "obs/Premultiplied.h"
#include "refhost/pixels/PixelSettings.h"
#include "refhost/pixels/PixelThreads.h"
#include "refhost/world/World.h"
#include "tests/obs/ObsRuntime.h"

namespace obsbench {
namespace {

constexpr auto kDrawTimeout = std::chrono::seconds(5);
// The filter's first draws make its textures and worlds and start its trail.
constexpr int kWarmFrames = 5;

std::size_t FrameBytes(bool deep) { return std::size_t{kWidth} * kHeight * (deep ? 8u : 4u); }

std::string CaseName(const std::string& operation, bool deep) {
    return "obs/" + operation + "/" + (deep ? "16" : "8") + "/" + std::to_string(kWidth) + "x" +
           std::to_string(kHeight) + "/" + std::to_string(refhost::HardwarePixelThreads());
}

// libobs's log: warnings and errors on stderr, the rest dropped but for the
// line naming the graphics adapter, which the report's context shows. The
// filter's first warning is kept too: a filter that warned may have shown
// its source unfiltered, and its times would not be the filter's.
std::string adapter_line;
std::mutex warning_lock;
std::string filter_warning;

void Log(int level, const char* format, va_list args, void*) {
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    const std::string text = line;
    if (text.find("OpenGL on adapter") != std::string::npos) adapter_line = text;
    if (level > LOG_WARNING) return;
    std::fprintf(stderr, "libobs: %s\n", line);
    std::lock_guard<std::mutex> hold(warning_lock);
    if (text.rfind("[vorlant]", 0) == 0 && filter_warning.empty()) filter_warning = text;
}

std::string TakeFilterWarning() {
    std::lock_guard<std::mutex> hold(warning_lock);
    std::string taken;
    taken.swap(filter_warning);
    return taken;
}

// The benchmark source with the vorlant filter and the timer filter on top
// of it, in a scene the frame cases put on the canvas.
class FilteredScene {
public:
    FilteredScene() {
        source_ = obs_source_create_private(kFramesId, "frames", nullptr);
        obs_data_t* settings = obs_data_create();
        obs_data_set_string(settings, "instance", "paste");
        obs_data_set_string(settings, "transfer", "blend");
        filter_ = obs_source_create_private("vorlant_filter", "Vorlant", settings);
        obs_data_release(settings);
        timer_ = obs_source_create_private(kTimerId, "timer", nullptr);
        scene_ = obs_scene_create_private("bench");
        if (!source_ || !obs_obj_get_data(source_)) Fail("cannot make the benchmark source");
        if (!filter_ || !obs_obj_get_data(filter_)) Fail("cannot make the vorlant filter");
        if (!timer_ || !scene_) Fail("cannot make the timer filter and the scene");
        obs_source_filter_add(source_, filter_);
        obs_source_filter_add(source_, timer_);
        if (obs_filter_get_target(timer_) != filter_) Fail("the timer does not draw the filter");
        const std::string warning = TakeFilterWarning();
        if (!warning.empty()) Fail("the filter warned: " + warning);
        obs_scene_add(scene_, source_);
    }
    ~FilteredScene() { Release(); }
    FilteredScene(const FilteredScene&) = delete;
    FilteredScene& operator=(const FilteredScene&) = delete;

    obs_source_t* Source() { return obs_scene_get_source(scene_); }

private:
    [[noreturn]] void Fail(const std::string& what) {
        Release();
        throw std::runtime_error(what);
    }
    void Release() {
        obs_scene_release(scene_);
        obs_source_release(timer_);
        obs_source_release(filter_);
        obs_source_release(source_);
        scene_ = nullptr;
        timer_ = filter_ = source_ = nullptr;
    }
    obs_source_t* source_ = nullptr;
    obs_source_t* filter_ = nullptr;
    obs_source_t* timer_ = nullptr;
    obs_scene_t* scene_ = nullptr;
};

// One depth's textures and frames for the trips on their own: a texture of
// picture 0 to read back, a surface to stage it in, a dynamic texture to
// upload to, a world and the rows between them. Made and destroyed inside
// the graphics context.
class Transfers {
public:
    explicit Transfers(bool deep)
        : deep_(deep),
          world_(static_cast<A_long>(kWidth), static_cast<A_long>(kHeight), deep),
          row_bytes_(std::size_t{kWidth} * (deep ? 8u : 4u)),
          rows_(row_bytes_ * kHeight) {
        const gs_color_format format = deep ? GS_RGBA16 : GS_RGBA;
        const std::vector<std::uint8_t> picture = Picture(0);
        std::vector<std::uint16_t> wide;
        for (std::uint8_t v : picture) wide.push_back(static_cast<std::uint16_t>(v * 257u));
        const std::uint8_t* planes[] = {deep ? reinterpret_cast<const std::uint8_t*>(wide.data())
                                             : picture.data()};
        obs_enter_graphics();
        texture_ = gs_texture_create(kWidth, kHeight, format, 1, planes, 0);
        stage_ = gs_stagesurface_create(kWidth, kHeight, format);
        output_ = gs_texture_create(kWidth, kHeight, format, 1, nullptr, GS_DYNAMIC);
        const bool made = texture_ && stage_ && output_ &&
                          vorlant_obs::DownloadToWorld(stage_, texture_, *world_);
        obs_leave_graphics();
        if (!made) {
            Destroy();
            throw std::runtime_error(std::string("cannot make and read back a ") +
                                     (deep ? "16" : "8") + "-bit texture");
        }
        vorlant_obs::WorldToPremultipliedRows(*world_, rows_.data(), row_bytes_);
    }
    ~Transfers() { Destroy(); }
    Transfers(const Transfers&) = delete;
    Transfers& operator=(const Transfers&) = delete;

    bool Deep() const { return deep_; }
    bool Download() { return vorlant_obs::DownloadToWorld(stage_, texture_, *world_); }
    void Upload() { vorlant_obs::UploadFromWorld(*world_, rows_.data(), row_bytes_, output_); }
    void ToStraight() { vorlant_obs::PremultipliedRowsToWorld(rows_.data(), row_bytes_, *world_); }
    void ToPremultiplied() {
        vorlant_obs::WorldToPremultipliedRows(*world_, rows_.data(), row_bytes_);
    }

private:
    void Destroy() {
        obs_enter_graphics();
        gs_texture_destroy(texture_);
        gs_stagesurface_destroy(stage_);
        gs_texture_destroy(output_);
        obs_leave_graphics();
        texture_ = output_ = nullptr;
        stage_ = nullptr;
    }
    bool deep_;
    refhost::OwnedWorld world_;
    std::size_t row_bytes_;
    std::vector<std::uint8_t> rows_;
    gs_texture_t* texture_ = nullptr;
    gs_stagesurf_t* stage_ = nullptr;
    gs_texture_t* output_ = nullptr;
};

// Sets each iteration's time to what once() measured; stops with the error
// when it measured nothing.
void MeasureEach(benchmark::State& state, const char* error,
                 const std::function<std::optional<double>()>& once) {
    for (auto _ : state) {
        const std::optional<double> seconds = once();
        if (!seconds) {
            state.SkipWithError(error);
            break;
        }
        state.SetIterationTime(*seconds);
    }
}

// How long step() took by the wall clock; nothing if it failed.
std::optional<double> Clocked(const std::function<bool()>& step) {
    const auto start = std::chrono::steady_clock::now();
    const bool ran = step();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!ran) return std::nullopt;
    return took.count();
}

// A trip or a conversion on its own, with the filter's pixel threads, inside
// the graphics context when it calls libobs.
void TransferCase(benchmark::State& state, Transfers& transfers, bool graphics,
                  const std::function<bool()>& step) {
    refhost::PixelSettings pixels;
    pixels.threads = 0;
    refhost::PixelSettingsScope scope(pixels);
    if (graphics) obs_enter_graphics();
    MeasureEach(state, "cannot map the staging surface", [&] { return Clocked(step); });
    if (graphics) obs_leave_graphics();
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(FrameBytes(transfers.Deep())));
}

bool canvas_deep = false;

// The filter's draws as the timer recorded them, with the scene on the
// canvas, after the first few.
void FilterCase(benchmark::State& state, FilteredScene& scene, bool deep) {
    if (deep != canvas_deep) {
        const std::string failed = obstest::ResetCanvas(deep);
        if (!failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        canvas_deep = deep;
    }
    DrawTimes& times = TimerDrawTimes();
    times.Clear();
    TakeFilterWarning();
    obs_set_output_source(0, scene.Source());
    bool drawn = true;
    for (int i = 0; i < kWarmFrames && drawn; ++i) drawn = times.Next(kDrawTimeout).has_value();
    MeasureEach(state, "the filter was not drawn within 5 s", [&] {
        return drawn ? times.Next(kDrawTimeout) : std::nullopt;
    });
    obs_set_output_source(0, nullptr);
    const std::string warning = TakeFilterWarning();
    if (!warning.empty()) state.SkipWithError(("the filter warned: " + warning).c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(FrameBytes(deep)));
}

void Register(const std::string& name, std::function<void(benchmark::State&)> body) {
    benchmark::RegisterBenchmark(name.c_str(), [body](benchmark::State& state) { body(state); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

int Run(int argc, char** argv) {
    // The defaults come first: the same options on the command line come
    // later and win.
    std::string defaults[] = {"--benchmark_repetitions=5", "--benchmark_min_time=0.5",
                              "--benchmark_report_aggregates_only=true"};
    std::vector<char*> args{argv[0]};
    for (std::string& option : defaults) args.push_back(option.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    base_set_log_handler(Log, nullptr);
    obstest::ObsSetup setup;
    setup.canvas_width = kWidth;
    setup.canvas_height = kHeight;
    setup.test_frames = false;
    const std::string failed =
        obstest::StartObs(VORLANT_OBS_PLUGIN, VORLANT_OBS_PLUGIN_DATA, setup);
    if (!failed.empty()) {
        std::fprintf(stderr, "vorlant-bench-obs: libobs did not start: %s\n", failed.c_str());
        obstest::StopObs();
        return 1;
    }
    RegisterBenchSources();
    benchmark::AddCustomContext("graphics", adapter_line.empty() ? "(not logged)" : adapter_line);
    benchmark::AddCustomContext("all_threads", std::to_string(refhost::HardwarePixelThreads()));

    int status = 0;
    try {
        FilteredScene scene;
        std::vector<std::unique_ptr<Transfers>> transfers;
        for (const bool deep : {false, true}) {
            transfers.push_back(std::make_unique<Transfers>(deep));
            Transfers& t = *transfers.back();
            Register(CaseName("filter_paste_blend", deep),
                     [&scene, deep](benchmark::State& state) { FilterCase(state, scene, deep); });
            Register(CaseName("download", deep), [&t](benchmark::State& state) {
                TransferCase(state, t, true, [&t] { return t.Download(); });
            });
            Register(CaseName("upload", deep), [&t](benchmark::State& state) {
                TransferCase(state, t, true, [&t] { t.Upload(); return true; });
            });
            Register(CaseName("to_straight", deep), [&t](benchmark::State& state) {
                TransferCase(state, t, false, [&t] { t.ToStraight(); return true; });
            });
            Register(CaseName("to_premultiplied", deep), [&t](benchmark::State& state) {
                TransferCase(state, t, false, [&t] { t.ToPremultiplied(); return true; });
            });
        }
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorlant-bench-obs: %s\n", e.what());
        status = 1;
    }
    benchmark::Shutdown();
    obstest::StopObs();
    return status;
}

}  // namespace
}  // namespace obsbench

int main(int argc, char** argv) { return obsbench::Run(argc, argv); }
