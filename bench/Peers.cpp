// pixman's compositing operators, timed as the reference host's transfer_rect
// is: single thread, 8-bit frames of the same sizes from the same rotating
// sets, each composited onto its destination in place, at full opacity (no
// mask) and through a solid mask of 128 / 255, the opacity of the host's _o128
// cases. The results are used for timing only: pixman's formats are
// premultiplied, so its operators do not compute what ours do. The frames are
// read as PIXMAN_a8r8g8b8, the format its fastest paths are written for (the
// channels' names differ from a PF_Pixel8's; the timing does not depend on
// them).
#include <pixman.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/Registry.h"

namespace bench {
namespace {

struct PeerOp {
    pixman_op_t op;
    const char* name;
};

// The operators nearest to the host's transfer modes (see Targets.cpp).
constexpr PeerOp kOps[] = {
    {PIXMAN_OP_OVER, "over"},
    {PIXMAN_OP_OVER_REVERSE, "over_reverse"},
    {PIXMAN_OP_ADD, "add"},
    {PIXMAN_OP_SCREEN, "screen"},
    {PIXMAN_OP_MULTIPLY, "multiply"},
    {PIXMAN_OP_DARKEN, "darken"},
    {PIXMAN_OP_LIGHTEN, "lighten"},
    {PIXMAN_OP_DIFFERENCE, "difference"},
    {PIXMAN_OP_OVERLAY, "overlay"},
    {PIXMAN_OP_HARD_LIGHT, "hard_light"},
    {PIXMAN_OP_SOFT_LIGHT, "soft_light"},
    {PIXMAN_OP_HSL_COLOR, "hsl_color"},
    {PIXMAN_OP_HSL_LUMINOSITY, "hsl_luminosity"},
};

struct ImageUnref {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using Image = std::unique_ptr<pixman_image_t, ImageUnref>;

// A pixman image over a world's pixels (not copied; the world outlives it).
Image Wrap(PF_EffectWorld& world) {
    return Image(pixman_image_create_bits(PIXMAN_a8r8g8b8, world.width, world.height,
                                          static_cast<std::uint32_t*>(world.data),
                                          static_cast<int>(world.rowbytes)));
}

void Peer(const PeerOp& peer, int opacity) {
    for (const FrameSize& size : SizesOf(false)) {
        const std::string name =
            std::string("pixman_") + peer.name + "_o" + std::to_string(opacity);
        Register(CaseName("peer", name, size, 1), 1, [=](benchmark::State& state) {
            const std::vector<PF_EffectWorld*> worlds = Worlds(size, 2);
            std::vector<Image> images;
            for (PF_EffectWorld* world : worlds) {
                images.push_back(Wrap(*world));
                if (!images.back()) {
                    state.SkipWithError("pixman_image_create_bits failed");
                    return;
                }
            }
            Image mask;
            if (opacity < 255) {
                // 8-bit opacity o as a 16-bit colour channel: o x 257.
                const auto alpha = static_cast<std::uint16_t>(opacity * 257);
                const pixman_color_t colour{alpha, alpha, alpha, alpha};
                mask.reset(pixman_image_create_solid_fill(&colour));
                if (!mask) {
                    state.SkipWithError("pixman_image_create_solid_fill failed");
                    return;
                }
            }
            const std::size_t sets = worlds.size() / 2;
            std::size_t set = 0;
            for (auto _ : state) {
                pixman_image_composite32(peer.op, images[set * 2].get(), mask.get(),
                                         images[set * 2 + 1].get(), 0, 0, 0, 0, 0, 0, size.width,
                                         size.height);
                benchmark::ClobberMemory();
                set = (set + 1) % sets;
            }
            // Reads the source and the destination, writes the destination.
            state.SetBytesProcessed(state.iterations() *
                                    static_cast<std::int64_t>(3 * size.Bytes()));
        });
    }
}

}  // namespace

void RegisterPeers() {
    for (const PeerOp& peer : kOps) {
        for (const int opacity : {255, 128}) {
            Peer(peer, opacity);
        }
    }
}

}  // namespace bench
