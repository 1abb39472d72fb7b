// The row kernels of transfer_rect and the table that routes a transfer mode
// and a depth to one.
//
// A kernel composites width source pixels onto width destination pixels in
// place. opacity is in the depth's channel scale (0..255 for 8-bit rows,
// 0..32768 for 16-bit ones; larger values act as full opacity) and
// multiplies the source alpha. With keep_dst_alpha the destination's alpha
// is left as it was and only the colour is written. Kernels read and write
// exactly width pixels of each row and call nothing else; src and dst must
// not overlap unless they are the same pixels.
//
// There are three tables with the same modes: the scalar general kernels
// and, on x86-64, the AVX2 and the AVX-512 kernels, which give the same
// bytes.
#ifndef VORLANT_REFHOST_PIXELS_TRANSFER_KERNELS_H
#define VORLANT_REFHOST_PIXELS_TRANSFER_KERNELS_H

#include <span>

#include "host/PF_World.h"

namespace refhost::pixels {

template <typename Pixel>
using TransferRow = void (*)(Pixel* dst, const Pixel* src, A_long width, A_u_short opacity,
                             bool keep_dst_alpha);

// One transfer mode's kernels, one per depth.
struct TransferKernel {
    PF_TransferMode mode;
    TransferRow<PF_Pixel8> row8;
    TransferRow<PF_Pixel16> row16;
};

// The kernels of mode on the path in force (see KernelPath.h), or null when
// the mode is not supported.
const TransferKernel* FindTransferKernel(PF_TransferMode mode);

// The tables themselves. A vector table is empty where the build has no
// such kernels; the AVX2 kernels must only run where ProcessorHasAvx2(),
// the AVX-512 ones where ProcessorHasAvx512().
std::span<const TransferKernel> GeneralTransferKernels();
std::span<const TransferKernel> Avx2TransferKernels();
std::span<const TransferKernel> Avx512TransferKernels();

// The kernel of the depth Pixel belongs to.
template <typename Pixel>
TransferRow<Pixel> RowKernel(const TransferKernel& kernel);

template <>
inline TransferRow<PF_Pixel8> RowKernel<PF_Pixel8>(const TransferKernel& kernel) {
    return kernel.row8;
}

template <>
inline TransferRow<PF_Pixel16> RowKernel<PF_Pixel16>(const TransferKernel& kernel) {
    return kernel.row16;
}

}  // namespace refhost::pixels

#endif
