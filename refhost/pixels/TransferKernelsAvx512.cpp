// The AVX-512 kernels of transfer_rect: sixteen pixels at a time, for
// processors with AVX-512 (F, BW, DQ, VL). They are the AVX2 kernels of
// TransferKernelsAvx2.cpp on registers twice as wide: 8-bit in front and
// behind in the integer form of OverFormulas.h, every other mode and depth
// the operators of TransferFormulas.h instantiated on F16, with the same
// single-precision operations in the same order (fused multiply-adds
// exactly where the formulas write MulAdd; the file is built with
// -ffp-contract=off) and the truncated changes added to the destination's
// counts in integers, so the bytes are those of the general kernels. Blocks
// of sixteen pixels whose destination is opaque take the forms of
// OpaqueFormulas.h.
#include "refhost/pixels/TransferKernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "refhost/pixels/Depth.h"
#include "refhost/pixels/FusedMulAdd.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma,avx512f,avx512bw,avx512dq,avx512vl")
// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined vector (`__Y = __Y`), which its own uninitialised-use warnings
// then report in every caller. (Clang has no such warning group.)
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "refhost/pixels/Avx512Lanes.h"
#include "refhost/pixels/TransferFormulas.h"
#include "refhost/pixels/OpaqueFormulas.h"
#include "refhost/pixels/OverFormulas.h"
#include "refhost/pixels/BlockRows.h"

namespace refhost::pixels {
namespace {

constexpr A_long kBlock = 16;

template <typename Depth>
using UnitConstants =
    std::conditional_t<Depth::kFull == 255, Unit8Constants16, Unit16Constants16>;

VORLANT_KERNEL_INLINE LayerOf<F16> Layer(const Units16& u) {
    return LayerOf<F16>{u.alpha.unit, u.alpha.count,
                        ChannelsOf<F16>{RgbOf<F16>{u.red.unit, u.green.unit, u.blue.unit},
                                        RgbOf<F16>{u.red.count, u.green.count, u.blue.count}}};
}

// What a row's blocks share: the opacity, the constants, and for blocks
// where both layers are opaque the colour's weight and whether the result is
// the source (see OpaqueFormulas.h).
template <typename Depth>
struct RowSetup {
    OpacityOf<F16> opacity;
    __m512i opacity_whole;        // the opacity count, clamped to full scale
    __m512i opaque_fixed_weight;  // 8-bit in front: K where both layers are opaque
    F16 opaque_weight;
    bool copies_source;
    bool keep_dst_alpha;
    UnitConstants<Depth> k;
};

// Sixteen pixels of src composited onto sixteen of dst, as Block in
// TransferKernelsAvx2.cpp does eight.
template <typename Depth, typename Op>
VORLANT_KERNEL_INLINE void Block(typename Depth::Pixel* dst, const typename Depth::Pixel* src,
                                 const RowSetup<Depth>& row) {
    using Forms = OpaqueForms<Op>;
    const UnitConstants<Depth>& k = row.k;
    const float full = static_cast<float>(Depth::kFull);
    const Raw16 under = LoadRaw(dst);
    const Units16 dest = UnitsOf(under, k);
    const auto store = [&](const ChangeOf<F16>& change) VORLANT_KERNEL_LAMBDA {
        const __mmask16 covered = change.covered.m;
        StoreCounts(dst,
                    Counts16{Moved(dest.alpha.whole, change.alpha),
                             _mm512_maskz_mov_epi32(covered, Moved(dest.red.whole, change.color.r)),
                             _mm512_maskz_mov_epi32(covered, Moved(dest.green.whole, change.color.g)),
                             _mm512_maskz_mov_epi32(covered, Moved(dest.blue.whole, change.color.b))},
                    row.keep_dst_alpha, under, k);
    };
    if (!AllOpaque(under, k)) [[likely]] {
        store(Op::Apply(Layer(UnitsOf(LoadRaw(src), k)), Layer(dest), row.opacity, full));
        return;
    }
    if constexpr (Forms::kKeepsOpaqueBackdrop) {
        // The destination as it is, clamped: for 8-bit pixels nothing to write.
        if constexpr (Depth::kFull != 255) {
            StoreClamped(dst, under, row.keep_dst_alpha, under, k);
        }
    } else {
        const Raw16 over = LoadRaw(src);
        if (!AllOpaque(over, k)) {
            store(Forms::OnOpaqueBackdrop(Layer(UnitsOf(over, k)), Layer(dest).color,
                                          row.opacity, full));
        } else if (row.copies_source) {
            StoreClamped(dst, over, row.keep_dst_alpha, under, k);
        } else {
            store(Forms::OnOpaqueLayers(row.opaque_weight, Layer(UnitsOf(over, k)).color,
                                        Layer(dest).color, full));
        }
    }
}

// Sixteen 8-bit pixels of in front or behind by the integer form of
// OverFormulas.h, with the integers of OverBlock in TransferKernelsAvx2.cpp
// (see there why they are those of the general kernels). AVX-512 has no
// vpsignd: the magnitude is negated under the mask of negative changes,
// which is the same where the change is 0 (its magnitude is 0).
template <typename Op>
VORLANT_KERNEL_INLINE void OverBlock(PF_Pixel8* dst, const PF_Pixel8* src,
                                     const RowSetup<Depth8>& row) {
    constexpr bool kBehind = std::is_same_v<Op, DestinationOverOp>;
    const Unit8Constants16& k = row.k;
    const Raw16 under = LoadRaw(dst);
    const Raw16 over = LoadRaw(src);
    const __m512i zero = _mm512_setzero_si512();
    const auto channel = [&](__m512i weight, __m512i dc, __m512i sc) VORLANT_KERNEL_LAMBDA {
        const __m512i d = _mm512_sub_epi32(sc, dc);
        const __m512i magnitude =
            _mm512_srli_epi32(_mm512_mullo_epi32(weight, _mm512_abs_epi32(d)), kWeightBits);
        const __mmask16 negative = _mm512_cmplt_epi32_mask(d, zero);
        return _mm512_add_epi32(dc, _mm512_mask_sub_epi32(magnitude, negative, zero, magnitude));
    };
    const auto red = [&](__m512i v) VORLANT_KERNEL_LAMBDA { return _mm512_shuffle_epi8(v, k.red); };
    const auto green = [&](__m512i v) VORLANT_KERNEL_LAMBDA {
        return _mm512_shuffle_epi8(v, k.green);
    };
    const auto blue = [&](__m512i v) VORLANT_KERNEL_LAMBDA { return _mm512_srli_epi32(v, 24); };
    if (AllOpaque(under, k)) {
        if constexpr (kBehind) {
            return;
        } else if (AllOpaque(over, k)) {
            if (row.copies_source) {
                StoreClamped(dst, over, row.keep_dst_alpha, under, k);
                return;
            }
            // The weight of the row's opacity alone, the alpha full scale.
            const __m512i weight = row.opaque_fixed_weight;
            StoreCounts(dst,
                        Counts16{_mm512_set1_epi32(kFull8),
                                 channel(weight, red(under.lo), red(over.lo)),
                                 channel(weight, green(under.lo), green(over.lo)),
                                 channel(weight, blue(under.lo), blue(over.lo))},
                        row.keep_dst_alpha, under, k);
            return;
        }
    }
    const __m512i full = _mm512_set1_epi32(kFull8);
    const __m512i da = _mm512_and_si512(under.lo, k.low_byte);
    const __m512i sa = _mm512_and_si512(over.lo, k.low_byte);
    const __m512i p = _mm512_mullo_epi16(sa, row.opacity_whole);  // below 2^16
    const __m512i covers = _mm512_mullo_epi32(p, _mm512_sub_epi32(full, da));
    const __m512i a =
        _mm512_add_epi32(covers, _mm512_mullo_epi32(da, _mm512_set1_epi32(kFull8Squared)));
    const __m512i w = kBehind ? covers : _mm512_sub_epi32(_mm512_slli_epi32(p, 8), p);
    const __m512 q = _mm512_div_ps(_mm512_cvtepi32_ps(w),
                                   _mm512_max_ps(_mm512_cvtepi32_ps(a), _mm512_set1_ps(1.0f)));
    const __m512i weight = _mm512_mask_blend_epi32(
        _mm512_cmpeq_epi32_mask(w, a),
        _mm512_cvttps_epi32(_mm512_mul_ps(q, _mm512_set1_ps(kWeightScale))),
        _mm512_set1_epi32(1 << kWeightBits));
    const __m512i alpha_change = _mm512_cvttps_epi32(_mm512_div_ps(
        _mm512_cvtepi32_ps(covers), _mm512_set1_ps(static_cast<float>(kFull8Squared))));
    Counts16 out{_mm512_add_epi32(da, alpha_change), channel(weight, red(under.lo), red(over.lo)),
                 channel(weight, green(under.lo), green(over.lo)),
                 channel(weight, blue(under.lo), blue(over.lo))};
    // Transparent black where A is 0 (both alphas 0, or the source's with
    // the opacity).
    const __mmask16 covered = _mm512_cmpneq_epi32_mask(a, zero);
    out.red = _mm512_maskz_mov_epi32(covered, out.red);
    out.green = _mm512_maskz_mov_epi32(covered, out.green);
    out.blue = _mm512_maskz_mov_epi32(covered, out.blue);
    StoreCounts(dst, out, row.keep_dst_alpha, under, k);
}

// The block kernel of a depth and operator.
template <typename Depth, typename Op>
VORLANT_KERNEL_INLINE void AnyBlock(typename Depth::Pixel* dst, const typename Depth::Pixel* src,
                                    const RowSetup<Depth>& row) {
    if constexpr (std::is_same_v<Depth, Depth8> && kIntegerOver<Op>) {
        OverBlock<Op>(dst, src, row);
    } else {
        Block<Depth, Op>(dst, src, row);
    }
}

template <typename Depth, typename Op>
RowSetup<Depth> SetUpRow(A_u_short opacity, bool keep_dst_alpha) {
    const RowValues v = RowValuesOf<Depth, Op>(opacity);
    return RowSetup<Depth>{OpacityOf<F16>{F16(v.unit), F16(v.count)},
                           _mm512_set1_epi32(v.whole),
                           _mm512_set1_epi32(v.opaque_fixed_weight),
                           F16(v.opaque_weight),
                           v.copies_source,
                           keep_dst_alpha,
                           UnitConstants<Depth>()};
}

// One row, in blocks of sixteen pixels (BlockRows.h).
template <typename Depth, typename Op>
void Avx512Row(typename Depth::Pixel* dst, const typename Depth::Pixel* src, A_long width,
             A_u_short opacity, bool keep_dst_alpha) {
    using Pixel = typename Depth::Pixel;
    const RowSetup<Depth> row = SetUpRow<Depth, Op>(opacity, keep_dst_alpha);
    BlockRow<kBlock>(dst, src, width, [&](Pixel* d, const Pixel* s) VORLANT_KERNEL_LAMBDA {
        AnyBlock<Depth, Op>(d, s, row);
    });
}

struct Avx512KernelSet {
    template <typename Op>
    static constexpr TransferKernel Kernel(PF_TransferMode mode) {
        return TransferKernel{mode, &Avx512Row<Depth8, Op>, &Avx512Row<Depth16, Op>};
    }
};

constexpr auto kKernels = TransferKernelTable<Avx512KernelSet>();

}  // namespace
}  // namespace refhost::pixels

#pragma GCC diagnostic pop
#pragma GCC pop_options

namespace refhost::pixels {
std::span<const TransferKernel> Avx512TransferKernels() { return kKernels; }
}  // namespace refhost::pixels

#else

namespace refhost::pixels {
std::span<const TransferKernel> Avx512TransferKernels() { return {}; }
}  // namespace refhost::pixels

#endif
