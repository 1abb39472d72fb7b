// The reference host's pixel operations on whole frames: copy, fill, blend,
// and transfer_rect in every mode at full opacity and at about half. blend
// runs into a third frame and, as the module's Blend mode calls it, into one
// of its sources; transfer_rect always composites onto its destination in
// place. A few modes also run on opaque frames (`_opaque`), as the module
// composites a trail over footage, where the kernels take their short cuts.
#include <cstdint>

#include "bench/Registry.h"
#include "refhost/pixels/PixelOps.h"

namespace bench {
namespace {

struct ModeName {
    PF_TransferMode mode;
    const char* name;
    bool on_opaque;  // also measured on opaque frames
};

constexpr ModeName kModes[] = {
    {PF_Xfer_IN_FRONT, "in_front", true},       {PF_Xfer_BEHIND, "behind", true},
    {PF_Xfer_ADD, "add", true},                 {PF_Xfer_SCREEN, "screen", true},
    {PF_Xfer_MULTIPLY, "multiply", false},      {PF_Xfer_DARKEN, "darken", false},
    {PF_Xfer_LIGHTEN, "lighten", false},        {PF_Xfer_DIFFERENCE, "difference", false},
    {PF_Xfer_OVERLAY, "overlay", false},        {PF_Xfer_HARD_LIGHT, "hard_light", false},
    {PF_Xfer_SOFT_LIGHT, "soft_light", true},   {PF_Xfer_COLOR, "color", true},
    {PF_Xfer_LUMINOSITY, "luminosity", false},
};

// An operation on per_set worlds per iteration; frames_moved is what it
// reads plus what it writes, in frames.
template <typename Step>
void Operation(const std::string& operation, std::size_t per_set, std::size_t frames_moved,
               Step step, Content content = Content::kRandom) {
    for (const FrameSize& size : AllSizes()) {
        for (const int threads : ThreadCounts()) {
            Register(CaseName("host", operation, size, threads), threads,
                     [=](benchmark::State& state) {
                         const std::vector<PF_EffectWorld*> worlds = Worlds(size, per_set, content);
                         const std::size_t sets = worlds.size() / per_set;
                         std::size_t set = 0;
                         for (auto _ : state) {
                             if (const PF_Err err = step(size, &worlds[set * per_set])) {
                                 state.SkipWithError(("host error " + std::to_string(err)).c_str());
                                 break;
                             }
                             set = (set + 1) % sets;
                         }
                         state.SetBytesProcessed(state.iterations() *
                                                 static_cast<std::int64_t>(frames_moved * size.Bytes()));
                     });
        }
    }
}

}  // namespace

void RegisterHostOperations() {
    Operation("copy", 2, 2, [](const FrameSize&, PF_EffectWorld* const* w) {
        return refhost::CopyPixels(*w[0], *w[1], nullptr, nullptr);
    });
    Operation("fill", 1, 1, [](const FrameSize&, PF_EffectWorld* const* w) {
        return refhost::FillPixels(*w[0], nullptr, nullptr);
    });
    Operation("fill_colour", 1, 1, [](const FrameSize&, PF_EffectWorld* const* w) {
        const PF_Pixel colour{255, 200, 100, 50};
        return refhost::FillPixels(*w[0], &colour, nullptr);
    });
    Operation("blend", 3, 3, [](const FrameSize&, PF_EffectWorld* const* w) {
        return refhost::BlendPixels(*w[0], *w[1], 0x8000, *w[2]);
    });
    Operation("blend_in_place", 2, 3, [](const FrameSize&, PF_EffectWorld* const* w) {
        return refhost::BlendPixels(*w[0], *w[1], 0x8000, *w[1]);
    });
    for (const ModeName& m : kModes) {
        for (const int opacity : {255, 128}) {
            PF_CompositeMode mode{};
            mode.xfer = m.mode;
            mode.opacity = static_cast<std::uint8_t>(opacity);
            mode.opacity16 = static_cast<A_u_short>(opacity == 255 ? PF_MAX_CHAN16 : 16448);
            const auto transfer = [mode](const FrameSize&, PF_EffectWorld* const* w) {
                return refhost::TransferPixels(*w[0], nullptr, mode, 0, 0, *w[1]);
            };
            const std::string name = std::string("transfer_") + m.name + "_o" + std::to_string(opacity);
            Operation(name, 2, 3, transfer);
            if (m.on_opaque) {
                Operation(name + "_opaque", 2, 3, transfer, Content::kOpaque);
            }
        }
    }
}

}  // namespace bench
