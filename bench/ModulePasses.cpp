// The module's three Classic passes on whole frames. They run on the
// caller's thread only: the module creates no threads.
#include <cstdint>

#include "bench/Registry.h"
#include "render/ClassicPasses.h"

namespace bench {
namespace {

using PassFn = void (*)(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&, float);

void Pass(const char* operation, PassFn pass8, PassFn pass16) {
    for (const FrameSize& size : AllSizes()) {
        const PassFn pass = size.deep ? pass16 : pass8;
        Register(CaseName("module", operation, size, 1), 1, [=](benchmark::State& state) {
            const std::vector<PF_EffectWorld*> worlds = Worlds(size, 3);
            const std::size_t sets = worlds.size() / 3;
            std::size_t set = 0;
            for (auto _ : state) {
                PF_EffectWorld* const* w = &worlds[set * 3];
                pass(*w[0], *w[1], *w[2], 0.5f);
                set = (set + 1) % sets;
            }
            // Reads the input and the accumulation, writes the accumulation
            // and the output.
            state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(4 * size.Bytes()));
        });
    }
}

}  // namespace

void RegisterModulePasses() {
    Pass("classic_blend", &ClassicBlendPass<Pixel8>, &ClassicBlendPass<Pixel16>);
    Pass("classic_over", &ClassicOverPass<Pixel8>, &ClassicOverPass<Pixel16>);
    Pass("classic_under", &ClassicUnderPass<Pixel8>, &ClassicUnderPass<Pixel16>);
}

}  // namespace bench
