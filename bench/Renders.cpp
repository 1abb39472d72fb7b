// Whole renders through the module file's MainEntry, driven by the
// reference host's session as a host would: a Copy instance, and Paste
// instances in Blend, Screen, Soft Light and the three Classic modes, at an
// Accumulation of 50 %. Each iteration renders the next frame (so nothing is
// fresh after the first) from the next input into the next output.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "bench/Registry.h"
#include "controls/ParamIndex.h"
#include "refhost/session/Session.h"

namespace bench {
namespace {

std::string ModulePath() {
    const char* path = std::getenv("VORLANT_MODULE");
    return path && *path ? path : VORLANT_BENCH_MODULE_PATH;
}

struct RenderCase {
    const char* name;
    A_long instance;
    A_long transfer;
    std::size_t frames_moved;  // frames read plus frames written by the host and the module
};

constexpr RenderCase kCases[] = {
    {"copy", kInstanceCopy, kTransferBlend, 4},
    {"paste_blend", kInstancePaste, kTransferBlend, 5},
    {"paste_screen", kInstancePaste, kTransferScreen, 7},
    {"paste_soft_light", kInstancePaste, kTransferSoftLight, 7},
    {"paste_blend_classic", kInstancePaste, kTransferBlendClassic, 4},
    {"paste_over_classic", kInstancePaste, kTransferCompositeOverClassic, 4},
    {"paste_under_classic", kInstancePaste, kTransferCompositeUnderClassic, 4},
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
                             session.SetControl(*instance, kParamInstance, c.instance);
                             session.SetControl(*instance, kParamTransfer, c.transfer);
                             session.SetControl(*instance, kParamAccumulation, PF_Fixed_ONE / 2);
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
