// Whole renders through the module file's MainEntry, driven by the
// reference host's session as a host would: a Copy instance, and Paste
// instances in Blend, Screen, Soft Light and the three Classic modes, at an
// Accumulation of 50 %. Each iteration renders the next frame (so nothing is
// fresh after the first) from the next input into the next output.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "bench/Registry.h"
#include "refhost/session/ControlValues.h"
#include "refhost/session/Session.h"

namespace bench {
namespace {

std::string ModulePath() {
    const char* path = std::getenv("VORLANT_MODULE");
    return path && *path ? path : VORLANT_BENCH_MODULE_PATH;
}

struct RenderCase {
    const char* name;
    const char* instance;  // menu texts, as the module declares them
    const char* transfer;
    std::size_t frames_moved;  // frames read plus frames written by the host and the module
};

constexpr RenderCase kCases[] = {
    {"copy", "Copy", "Blend", 4},
    {"paste_blend", "Paste", "Blend", 5},
    {"paste_screen", "Paste", "Screen", 7},
    {"paste_soft_light", "Paste", "Soft Light", 7},
    {"paste_blend_classic", "Paste", "Blend - Classic", 4},
    {"paste_over_classic", "Paste", "Composite Over - Classic", 4},
    {"paste_under_classic", "Paste", "Composite Under - Classic", 4},
};

}  // namespace

void RegisterRenders() {
    for (const RenderCase& c : kCases) {
        for (const FrameSize& size : AllSizes()) {
            for (const int threads : ThreadCounts()) {
                Register(CaseName("render", c.name, size, threads), threads,
                         [=](benchmark::State& state) {
                             const std::vector<PF_EffectWorld*> worlds = Worlds(size, 2);
                             const std::size_t sets = worlds.size() / 2;
                             refhost::Session session(ModulePath());
                             std::unique_ptr<refhost::EffectInstance> instance = session.NewInstance();
                             refhost::SetPopup(session, *instance, "Instance", c.instance);
                             refhost::SetPopup(session, *instance, "Transfer", c.transfer);
                             refhost::SetSlider(session, *instance, "Accumulation", 50.0);
                             // Frame 0 creates the accumulation frame.
                             if (session.Render(*instance, *worlds[0], *worlds[1], 0) != PF_Err_NONE) {
                                 state.SkipWithError(session.LastMessage().c_str());
                                 return;
                             }
                             A_long frame = 1;
                             std::size_t set = 1 % sets;
                             for (auto _ : state) {
                                 PF_EffectWorld* const* w = &worlds[set * 2];
                                 if (session.Render(*instance, *w[0], *w[1], frame++) != PF_Err_NONE) {
                                     state.SkipWithError(session.LastMessage().c_str());
                                     break;
                                 }
                                 set = (set + 1) % sets;
                             }
                             state.SetBytesProcessed(
                                 state.iterations() *
                                 static_cast<std::int64_t>(c.frames_moved * size.Bytes()));
                         });
            }
        }
    }
}

}  // namespace bench
