// vorlant-bench-fps: frames per second of a render through the vorlant
// tool's pipeline, PNG in and PNG out, at 1080p, with the effect (Paste,
// Screen) and with the same layer passed through, so the effect's own cost
// shows against the codecs'. Arguments: I/O worker threads.
//
// Items per second is frames per second; bytes per second counts the
// frame's pixels (width x height x 4 bytes) once.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>

#include "vorlant/comp/Composition.h"
#include "vorlant/demo/DemoClip.h"
#include "vorlant/io/FramePattern.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/job/RenderJob.h"

namespace {

namespace fs = std::filesystem;
using namespace vorlant;

constexpr DemoClipSize kClip{1920, 1080, 24, 24};

// The generated sequence, written once, removed at exit.
class Sequence {
public:
    Sequence() {
        // The image library built with this program, unless one is named.
        setenv("VORLANT_IMAGE_IO", VORLANT_BENCH_IMAGE_IO_PATH, 0);
        std::string tmpl = (fs::temp_directory_path() / "vorlant-bench-fps-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir_ = tmpl;
        fs::create_directories(dir_ + "/in");
        const FramePattern pattern = *FramePattern::Parse(input());
        const refhost::SampleImage background = DemoBackground(kClip);
        for (int k = 0; k < kClip.frames; ++k) {
            // The shapes over the background, so frames look like footage.
            refhost::SampleImage frame = DemoShapes(kClip, k);
            for (std::size_t i = 0; i < frame.bytes.size(); i += 4) {
                const unsigned a = frame.bytes[i + 3];
                for (std::size_t c = 0; c < 3; ++c) {
                    frame.bytes[i + c] = static_cast<std::uint8_t>(
                        (frame.bytes[i + c] * a + background.bytes[i + c] * (255u - a) + 127u) / 255u);
                }
                frame.bytes[i + 3] = static_cast<std::uint8_t>(128 + k * 5);  // some alpha
            }
            const std::string path = pattern.Path(k);
            WriteImage(path, frame);
        }
    }
    ~Sequence() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string input() const { return dir_ + "/in/frame_%04d.png"; }
    std::string output() const { return dir_ + "/out/frame_%04d.png"; }

private:
    std::string dir_;
};

const Sequence& TheSequence() {
    static const Sequence sequence;
    return sequence;
}

void Render(benchmark::State& state, bool effect) {
    const Sequence& seq = TheSequence();
    Composition comp;
    comp.output = seq.output();
    LayerSpec layer;
    layer.source = seq.input();
    if (effect) {
        EffectSettings settings;
        settings.transfer = "Screen";
        settings.accumulation = {refhost::Keyframe{0, 70.0}};
        layer.effect = settings;
    }
    comp.layers.push_back(layer);
    RenderSettings settings;
    settings.module_path = VORLANT_BENCH_MODULE_PATH;
    settings.overwrite = true;
    settings.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) RunRender(comp, settings);
    state.SetItemsProcessed(state.iterations() * kClip.frames);
    state.SetBytesProcessed(state.iterations() * kClip.frames * std::int64_t{kClip.width} *
                            kClip.height * 4);
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    b->Arg(1);
    if (cores >= 2) b->Arg(2);
    if (cores > 2) b->Arg(cores);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_EffectScreen(benchmark::State& state) { Render(state, true); }
void BM_PassThrough(benchmark::State& state) { Render(state, false); }

BENCHMARK(BM_EffectScreen)->Name("fps/paste_screen/8/1920x1080")->Apply(ThreadCounts);
BENCHMARK(BM_PassThrough)->Name("fps/pass_through/8/1920x1080")->Apply(ThreadCounts);

}  // namespace

BENCHMARK_MAIN();
