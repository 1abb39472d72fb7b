// transfer_rect: checks and clipping, then one row kernel per row, rows
// split across the pixel threads.
#include "refhost/pixels/Geometry.h"
#include "refhost/pixels/PixelOps.h"
#include "refhost/pixels/PixelThreads.h"
#include "refhost/pixels/TransferKernels.h"
#include "refhost/world/World.h"

namespace refhost {
namespace {

// Runs one row kernel over the clipped area. Pixel is deduced from the kernel's type, so the
// kernel passed in fixes the depth at which both worlds are read.
template <typename Pixel>
void TransferArea(const PF_EffectWorld& src, const pixels::Placement& placed,
                  pixels::TransferRow<Pixel> kernel, A_u_short opacity, bool keep_dst_alpha,
                  PF_EffectWorld& dst) {
    // Source and destination bytes both count toward the threading threshold: 100 pixels of 4
    // bytes give 800, so bands go to workers from 163 rows up.
    const std::size_t row_bytes = 2 * sizeof(Pixel) * static_cast<std::size_t>(placed.width);
    // Capturing by reference is sound because the call returns only once every band is done.
    pixels::ForEachRowBand(placed.height, row_bytes, [&](long first, long end) {
        for (auto r = static_cast<A_long>(first); r < end; ++r) {
            // r is relative to the placed area: with src_top 2 and dst_top 5, r = 3 composites
            // source row 5 onto row 8.
            kernel(Row<Pixel>(dst, placed.dst_top + r) + placed.dst_left,
                   Row<Pixel>(src, placed.src_top + r) + placed.src_left, placed.width, opacity,
                   keep_dst_alpha);
        }
    });
}

}  // namespace

bool IsSupportedTransferMode(PF_TransferMode mode) {
    return pixels::FindTransferKernel(mode) != nullptr;
}

PF_Err TransferPixels(const PF_EffectWorld& src, const PF_Rect* src_rect,
                      const PF_CompositeMode& mode, A_long dest_x, A_long dest_y,
                      PF_EffectWorld& dst) {
    const pixels::TransferKernel* kernel = pixels::FindTransferKernel(mode.xfer);
    // These checks precede any write, and the null test precedes the dereferences of kernel below.
    if (kernel == nullptr || !pixels::IsUsableWorld(src) || !pixels::IsUsableWorld(dst) ||
        !pixels::SameDepth(src, dst)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_Rect from = src_rect ? *src_rect : pixels::Bounds(src);
    const pixels::Placement placed =
        pixels::Place(from, pixels::Bounds(src), dest_x, dest_y, pixels::Bounds(dst));
    if (placed.Empty()) {
        return PF_Err_NONE;
    }
    const bool keep_dst_alpha = mode.rgb_only != 0;
    // SameDepth has passed, so dst's depth stands for both worlds.
    if (IsDeep(dst)) {
        TransferArea(src, placed, pixels::RowKernel<PF_Pixel16>(*kernel), mode.opacity16,
                     keep_dst_alpha, dst);
    } else {
        TransferArea(src, placed, pixels::RowKernel<PF_Pixel8>(*kernel), mode.opacity,
                     keep_dst_alpha, dst);
    }
    return PF_Err_NONE;
}

}  // namespace refhost
