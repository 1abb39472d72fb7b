// blend: a linear mix of two worlds, every channel alpha included, in exact
// integer arithmetic; rows split across the pixel threads.
#include <algorithm>
#include <cstdint>

#include "refhost/pixels/BlendKernels.h"
#include "refhost/pixels/Depth.h"
#include "refhost/pixels/Geometry.h"
#include "refhost/pixels/KernelPath.h"
#include "refhost/pixels/PixelOps.h"
#include "refhost/pixels/PixelThreads.h"
#include "refhost/world/World.h"

namespace refhost {
namespace pixels {
namespace {

// a + (b - a) x ratio / 65536, the change truncated toward zero (see
// MixChannel).
template <typename Depth>
void GeneralRow(typename Depth::Pixel* dst, const typename Depth::Pixel* a,
                const typename Depth::Pixel* b, A_long width, std::uint32_t ratio) {
    using Channel = typename Depth::Channel;
    constexpr auto mix = MixChannel<Channel, Depth::kFull>;
    for (A_long i = 0; i < width; ++i) {
        // Both source pixels are copied before dst[i] is written, so a blend in place, with dst
        // the same row as a or b, still reads unmodified input.
        const typename Depth::Pixel p = a[i];
        const typename Depth::Pixel q = b[i];
        // At ratio 32768, channels 10 and 13 give 11 and channels 13 and 10 give 12: the change of
        // 1.5 loses its fraction in either direction.
        dst[i] = typename Depth::Pixel{mix(p.alpha, q.alpha, ratio), mix(p.red, q.red, ratio),
                                       mix(p.green, q.green, ratio), mix(p.blue, q.blue, ratio)};
    }
}

constexpr BlendKernel kGeneral{&GeneralRow<Depth8>, &GeneralRow<Depth16>};

}  // namespace

const BlendKernel& GeneralBlendKernel() { return kGeneral; }

const BlendKernel& FindBlendKernel() {
    // Avx2BlendKernel is null in builds for other processors, hence the second check. Both kernels
    // must give identical results, so the choice changes only the speed.
    const BlendKernel* fast = UseAvx2Kernels() ? Avx2BlendKernel() : nullptr;
    return fast ? *fast : kGeneral;
}

}  // namespace pixels

namespace {

template <typename Pixel>
void BlendArea(const PF_EffectWorld& src1, const PF_EffectWorld& src2, std::uint32_t ratio,
               PF_EffectWorld& dst, A_long width, A_long height, pixels::BlendRow<Pixel> row) {
    // Bytes touched per row: two source rows read and one destination row written.
    const std::size_t row_bytes = 3 * sizeof(Pixel) * static_cast<std::size_t>(width);
    pixels::ForEachRowBand(height, row_bytes, [&](long first, long end) {
        for (auto y = static_cast<A_long>(first); y < end; ++y) {
            row(Row<Pixel>(dst, y), Row<Pixel>(src1, y), Row<Pixel>(src2, y), width, ratio);
        }
    });
}

}  // namespace

PF_Err BlendPixels(const PF_EffectWorld& src1, const PF_EffectWorld& src2, PF_Fixed ratio,
                   PF_EffectWorld& dst) {
    // The depth of dst alone picks the pixel type used for all three worlds below, so a source of
    // another depth would be read with the wrong pixel size.
    if (!pixels::IsUsableWorld(src1) || !pixels::IsUsableWorld(src2) ||
        !pixels::IsUsableWorld(dst) || !pixels::SameDepth(src1, dst) ||
        !pixels::SameDepth(src2, dst)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Only the area common to all three worlds is blended; dst keeps its contents beyond it.
    const A_long width = std::min({src1.width, src2.width, dst.width});
    const A_long height = std::min({src1.height, src2.height, dst.height});
    if (width == 0 || height == 0) {
        return PF_Err_NONE;
    }
    // Clamping comes before the unsigned cast, or a ratio of -1 would become 4294967295. The
    // 16-bit AVX2 row also relies on at most 65536 to keep its products within 32 bits.
    const auto clamped = static_cast<std::uint32_t>(std::clamp<PF_Fixed>(ratio, 0, PF_Fixed_ONE));
    const pixels::BlendKernel& kernel = pixels::FindBlendKernel();
    if (IsDeep(dst)) {
        BlendArea(src1, src2, clamped, dst, width, height, kernel.row16);
    } else {
        BlendArea(src1, src2, clamped, dst, width, height, kernel.row8);
    }
    return PF_Err_NONE;
}

}  // namespace refhost
