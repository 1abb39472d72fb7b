/*
 * Lays three colour planes out in one reused buffer and moves pixels between them and a world.
 * ViewPlanes comes first: its frame points into scratch's bytes, so it must not be used once
 * scratch is resized or destroyed. Each pass takes plane 0 as green, 1 as blue and 2 as red.
 */
#include "vorlant/io/VideoPlanes.h"

#include "refhost/world/World.h"
#include "vorlant/io/VideoFrameViews.h"

namespace vorlant {
namespace {

// Row y of 16-bit plane i of a view made by ViewPlanes.
inline std::uint16_t* PlaneRow(const AVFrame& planes, int i, A_long y) {
    // linesize counts bytes, so the offset is added before the cast; added to a 16-bit pointer it
    // would reach twice as far.
    return reinterpret_cast<std::uint16_t*>(planes.data[i] +
                                            static_cast<std::ptrdiff_t>(y) * planes.linesize[i]);
}

}  // namespace

LibAvFrame ViewPlanes(refhost::SampleImage& scratch, int width, int height, int bits) {
    // These fields are set before SampleCount is called, since the buffer's size follows from
    // them: 1920x1080 at 16 bits needs 1920 x 1080 x 3 x 2 = 12441600 bytes.
    scratch.width = width;
    scratch.height = height;
    scratch.channels = 3;
    scratch.bits = bits;
    const std::size_t sample = bits == 8 ? 1u : 2u;
    scratch.bytes.resize(scratch.SampleCount() * sample);
    LibAvFrame frame = ViewRows(scratch.bytes.data(), scratch.bytes.size(),
                              static_cast<std::size_t>(width) * sample, width, height,
                              bits == 8 ? AV_PIX_FMT_GBRP : AV_PIX_FMT_GBRP16LE);
    if (frame == nullptr) return nullptr;
    const std::size_t plane =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sample;
    // The planes lie end to end with equal row lengths. In the same example each takes 4147200
    // bytes, so blue starts there and red at 8294400.
    for (int i = 1; i < 3; ++i) {
        frame->data[i] = scratch.bytes.data() + plane * static_cast<std::size_t>(i);
        frame->linesize[i] = frame->linesize[0];
    }
    return frame;
}

void PlanesToWorld8(const AVFrame& planes, PF_EffectWorld& world) {
    for (A_long y = 0; y < world.height; ++y) {
        const auto row = [&](int i) {
            return planes.data[i] + static_cast<std::ptrdiff_t>(y) * planes.linesize[i];
        };
        const std::uint8_t* g = row(0);
        const std::uint8_t* b = row(1);
        const std::uint8_t* r = row(2);
        PF_Pixel8* out = refhost::Row<PF_Pixel8>(world, y);
        for (A_long x = 0; x < world.width; ++x) out[x] = PF_Pixel8{255, r[x], g[x], b[x]};
    }
}

void PlanesToWorld16(const AVFrame& planes, PF_EffectWorld& world) {
    for (A_long y = 0; y < world.height; ++y) {
        const std::uint16_t* g = PlaneRow(planes, 0, y);
        const std::uint16_t* b = PlaneRow(planes, 1, y);
        const std::uint16_t* r = PlaneRow(planes, 2, y);
        PF_Pixel16* out = refhost::Row<PF_Pixel16>(world, y);
        for (A_long x = 0; x < world.width; ++x) {
            // The planes have no alpha, so full scale is written here, which for a world is 32768
            // and not 65535.
            out[x].alpha = PF_MAX_CHAN16;
            out[x].red = refhost::FileToWorld16(r[x]);
            out[x].green = refhost::FileToWorld16(g[x]);
            out[x].blue = refhost::FileToWorld16(b[x]);
        }
    }
}

// The const on planes covers the frame's fields, not the samples its pointers lead to, which are
// overwritten. Alpha is left behind and the colours are not multiplied by it.
void World16ToPlanes(const PF_EffectWorld& world, const AVFrame& planes) {
    for (A_long y = 0; y < world.height; ++y) {
        std::uint16_t* g = PlaneRow(planes, 0, y);
        std::uint16_t* b = PlaneRow(planes, 1, y);
        std::uint16_t* r = PlaneRow(planes, 2, y);
        const PF_Pixel16* in = refhost::Row<PF_Pixel16>(world, y);
        for (A_long x = 0; x < world.width; ++x) {
            r[x] = refhost::WorldToFile16(in[x].red);
            g[x] = refhost::WorldToFile16(in[x].green);
            b[x] = refhost::WorldToFile16(in[x].blue);
        }
    }
}


}  // namespace vorlant
