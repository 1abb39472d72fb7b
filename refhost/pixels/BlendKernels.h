// The row kernels of blend: dst = a + (b - a) x ratio / 65536 on every
// channel, alpha included, with ratio in [0, 65536] and the change
// (b - a) x ratio / 65536 truncated toward zero: the result lies between a
// and the exact value, within one level of it, so that mixing a still a into
// a trail again and again reaches a exactly. 16-bit channels above 32768 read as 32768. Exact integer
// arithmetic, so the general and the AVX2 kernels give the same bytes.
// dst may be a or b (each channel is read before it is written); otherwise
// the rows must not overlap.
#ifndef VORLANT_REFHOST_PIXELS_BLEND_KERNELS_H
#define VORLANT_REFHOST_PIXELS_BLEND_KERNELS_H

#include <cstdint>

#include "host/PF_World.h"

namespace refhost::pixels {

template <typename Pixel>
using BlendRow = void (*)(Pixel* dst, const Pixel* a, const Pixel* b, A_long width,
                          std::uint32_t ratio);

struct BlendKernel {
    BlendRow<PF_Pixel8> row8;
    BlendRow<PF_Pixel16> row16;
};

// The kernels on the path in force (see KernelPath.h).
const BlendKernel& FindBlendKernel();

// The two sets. The AVX2 one is null where the build has no AVX2 kernels;
// it must only run where ProcessorHasAvx2().
const BlendKernel& GeneralBlendKernel();
const BlendKernel* Avx2BlendKernel();

// One channel, exactly: the general kernels' formula, which the vector
// kernels also use for the channels at the end of a row.
template <typename Channel, std::int32_t kFull>
inline Channel MixChannel(Channel a, Channel b, std::uint32_t ratio) {
    const std::uint32_t from = a < kFull ? a : kFull;
    const std::uint32_t to = b < kFull ? b : kFull;
    // The product is at most 32768 x 65536 = 2^31: nothing wraps in 32 bits.
    if (to >= from) {
        return static_cast<Channel>(from + (((to - from) * ratio) >> 16));
    }
    return static_cast<Channel>(from - (((from - to) * ratio) >> 16));
}

}  // namespace refhost::pixels

#endif
