// The AVX2 kernels of transfer_rect: eight pixels at a time, the operators
// of TransferFormulas.h instantiated on F8. Every value goes through the
// same single-precision operations as in the general kernels, in the same
// order, fused multiply-adds exactly where the formulas write MulAdd (the
// file is built with -ffp-contract=off, so the compiler fuses nothing
// else), so the bytes are the same.
#include "refhost/pixels/TransferKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "refhost/pixels/Depth.h"
#include "refhost/pixels/FusedMulAdd.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma")

#include "refhost/pixels/Avx2Lanes.h"
#include "refhost/pixels/TransferFormulas.h"

namespace refhost::pixels {
namespace {

// Channel counts as fractions of full scale; 16-bit counts above full scale
// read as full scale.
template <typename Depth>
VORLANT_KERNEL_INLINE F8 UnitOf(__m256i counts) {
    if constexpr (Depth::kFull != 255) {
        counts = _mm256_min_epi32(counts, _mm256_set1_epi32(Depth::kFull));
    }
    return Unit(ToFloat(counts), static_cast<float>(Depth::kFull));
}

template <typename Depth>
VORLANT_KERNEL_INLINE StraightOf<F8> Straight(const Channels8& c) {
    return StraightOf<F8>{UnitOf<Depth>(c.alpha), RgbOf<F8>{UnitOf<Depth>(c.red),
                                                            UnitOf<Depth>(c.green),
                                                            UnitOf<Depth>(c.blue)}};
}


// Eight pixels stored from counts truncated to integers; StorePixels clamps
// them to the full scale (by saturation, as a clamp would for counts within
// +-32767, which every operator's are).
VORLANT_KERNEL_INLINE void Store(PF_Pixel8* p, const Channels8& c, bool) { StorePixels(p, c); }
VORLANT_KERNEL_INLINE void Store(PF_Pixel16* p, const Channels8& c, bool keep_alpha) {
    StorePixels(p, c, WordLimits(keep_alpha));
}

// Eight pixels of src composited onto eight of dst.
template <typename Depth, typename Op>
VORLANT_KERNEL_INLINE void Block(typename Depth::Pixel* dst, const typename Depth::Pixel* src,
                                 F8 opacity, bool keep_dst_alpha) {
    const Channels8 under = LoadPixels(dst);
    const StraightOf<F8> result = Op::Apply(Straight<Depth>(LoadPixels(src)),
                                            Straight<Depth>(under), opacity,
                                            static_cast<float>(Depth::kFull));
    Store(dst,
          Channels8{keep_dst_alpha ? under.alpha : Truncate(result.alpha), Truncate(result.color.r),
                    Truncate(result.color.g), Truncate(result.color.b)},
          keep_dst_alpha);
}

// Whole blocks of eight, then the last, partial block through copies padded
// with transparent black, so every pixel is computed by the same vector code
// and nothing beyond width is read or written.
template <typename Depth, typename Op>
void Avx2Row(typename Depth::Pixel* dst, const typename Depth::Pixel* src, A_long width,
             A_u_short opacity, bool keep_dst_alpha) {
    using Pixel = typename Depth::Pixel;
    const F8 op(OpacityUnit<Depth>(opacity));
    A_long i = 0;
    for (; width - i >= 8; i += 8) {
        Block<Depth, Op>(dst + i, src + i, op, keep_dst_alpha);
    }
    if (i < width) {
        const A_long n = width - i;
        Pixel d[8] = {};
        Pixel s[8] = {};
        for (A_long k = 0; k < n; ++k) {
            d[k] = dst[i + k];
            s[k] = src[i + k];
        }
        Block<Depth, Op>(d, s, op, keep_dst_alpha);
        for (A_long k = 0; k < n; ++k) {
            dst[i + k] = d[k];
        }
    }
}

struct Avx2KernelSet {
    template <typename Op>
    static constexpr TransferKernel Kernel(PF_TransferMode mode) {
        return TransferKernel{mode, &Avx2Row<Depth8, Op>, &Avx2Row<Depth16, Op>};
    }
};

constexpr auto kKernels = TransferKernelTable<Avx2KernelSet>();

}  // namespace
}  // namespace refhost::pixels

#pragma GCC pop_options

namespace refhost::pixels {
std::span<const TransferKernel> Avx2TransferKernels() { return kKernels; }
}  // namespace refhost::pixels

#else

namespace refhost::pixels {
std::span<const TransferKernel> Avx2TransferKernels() { return {}; }
}  // namespace refhost::pixels

#endif
