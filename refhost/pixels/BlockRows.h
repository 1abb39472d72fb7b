// What the vector transfer kernels share, the AVX2 kernels (blocks of eight
// pixels) and the AVX-512 ones (blocks of sixteen): the values a row's
// blocks take from its opacity, and the row loop: whole blocks, then the
// last, partial block through copies padded with transparent black, so
// every pixel is computed by the same vector code and nothing beyond width
// is read or written.
//
// 16-bit rows ask for the cache lines a kilobyte ahead of the block in both
// rows: a block moves twice the bytes of an 8-bit one for the same
// arithmetic, and on every thread at once the processor's own prefetching
// leaves the loads waiting. Measured at 3840x2160 on 15 threads, 16-bit
// transfers took about 12 % less time with it in the AVX-512 kernels and 3
// to 6 % less in the AVX2 ones; 8-bit rows gained nothing. (A prefetch
// never faults, so the addresses past the row's end are harmless.)
//
// Like the other kernel headers, everything is in an unnamed namespace, and
// a kernel file includes it after its `#pragma GCC target`, so each copy is
// compiled for its own instruction set.
#ifndef VORLANT_REFHOST_PIXELS_BLOCK_ROWS_H
#define VORLANT_REFHOST_PIXELS_BLOCK_ROWS_H

#include <immintrin.h>

#include <algorithm>

#include <cstdint>

#include "host/PF_World.h"
#include "refhost/pixels/BlendFunctions.h"
#include "refhost/pixels/Depth.h"
#include "refhost/pixels/OpaqueFormulas.h"
#include "refhost/pixels/OverFormulas.h"

namespace refhost::pixels {
namespace {

// A row's opacity as its blocks use it, before the kernels broadcast it to
// their lanes: as a fraction and a count (clamped to full scale), and for
// blocks where both layers are opaque the colour's weight, whether the
// result is the source (OpaqueFormulas.h) and, for 8-bit in front, the
// fixed-point weight K (OverFormulas.h). The weight takes the float steps
// every lane would, so broadcast it is the same bits.
struct RowValues {
    float unit;
    float count;
    std::int32_t whole;
    float opaque_weight;
    bool copies_source;
    std::int32_t opaque_fixed_weight;
};

template <typename Depth, typename Op>
RowValues RowValuesOf(A_u_short opacity) {
    RowValues v{OpacityUnit<Depth>(opacity), OpacityCount<Depth>(opacity),
                std::min<std::int32_t>(opacity, Depth::kFull), 0.0f, false, 0};
    if constexpr (!OpaqueForms<Op>::kKeepsOpaqueBackdrop) {
        v.opaque_weight = OpaqueForms<Op>::RowWeight(v.unit);
        v.copies_source = OpaqueForms<Op>::CopiesSource(v.unit);
    }
    v.opaque_fixed_weight =
        FixedWeight(OverWeightsOf<Op>(kFull8, kFull8, std::min(v.whole, kFull8)));
    return v;
}

template <A_long kBlock, typename Pixel>
VORLANT_KERNEL_INLINE void PrefetchAhead(const Pixel* dst, const Pixel* src) {
    constexpr A_long kAhead = 1024 / sizeof(Pixel);
    constexpr A_long kLine = 64 / sizeof(Pixel);
    for (A_long line = 0; line < kBlock; line += kLine) {
        _mm_prefetch(reinterpret_cast<const char*>(dst + kAhead + line), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(src + kAhead + line), _MM_HINT_T0);
    }
}

// block(dst, src) composites kBlock pixels of src onto kBlock of dst.
template <A_long kBlock, typename Pixel, typename Block>
VORLANT_KERNEL_INLINE void BlockRow(Pixel* dst, const Pixel* src, A_long width,
                                    const Block& block) {
    A_long i = 0;
    for (; width - i >= kBlock; i += kBlock) {
        if constexpr (sizeof(Pixel) == sizeof(PF_Pixel16)) {
            PrefetchAhead<kBlock>(dst + i, src + i);
        }
        block(dst + i, src + i);
    }
    if (i < width) {
        const A_long n = width - i;
        Pixel d[kBlock] = {};
        Pixel s[kBlock] = {};
        std::copy_n(dst + i, n, d);
        std::copy_n(src + i, n, s);
        block(d, s);
        std::copy_n(d, n, dst + i);
    }
}

}  // namespace
}  // namespace refhost::pixels

#endif
