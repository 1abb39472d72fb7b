// The AVX2 kernels of transfer_rect: eight pixels at a time. 8-bit in
// front and behind take the integer form of OverFormulas.h (OverBlock
// below); every other mode and depth the operators of TransferFormulas.h
// instantiated on F8. Every value goes through the
// same single-precision operations as in the general kernels, in the same
// order, fused multiply-adds exactly where the formulas write MulAdd (the
// file is built with -ffp-contract=off, so the compiler fuses nothing
// else), and the truncated changes are added to the destination's counts in
// integers, as there, so the bytes are the same. Blocks of eight pixels whose
// destination is opaque take the forms of OpaqueFormulas.h, which give the
// same bytes with fewer steps.
#include "refhost/pixels/TransferKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "refhost/pixels/Depth.h"
#include "refhost/pixels/FusedMulAdd.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma")

#include "refhost/pixels/Avx2Lanes.h"
#include "refhost/pixels/TransferFormulas.h"
#include "refhost/pixels/OpaqueFormulas.h"
#include "refhost/pixels/OverFormulas.h"
#include "refhost/pixels/BlockRows.h"

namespace refhost::pixels {
namespace {

// The constants of a depth's loads and stores, made once per row.
template <typename Depth>
using UnitConstants = std::conditional_t<Depth::kFull == 255, Unit8Constants, Unit16Constants>;

VORLANT_KERNEL_INLINE LayerOf<F8> Layer(const Units8& u) {
    return LayerOf<F8>{u.alpha.unit, u.alpha.count,
                       ChannelsOf<F8>{RgbOf<F8>{u.red.unit, u.green.unit, u.blue.unit},
                                      RgbOf<F8>{u.red.count, u.green.count, u.blue.count}}};
}

// What a row's blocks share: the opacity, the constants, and for blocks
// where both layers are opaque the colour's weight and whether the result is
// the source (see OpaqueFormulas.h).
template <typename Depth>
struct RowSetup {
    OpacityOf<F8> opacity;
    __m256i opacity_whole;  // the opacity count, clamped to full scale
    __m256i opaque_fixed_weight;  // 8-bit in front: K where both layers are opaque
    F8 opaque_weight;
    bool copies_source;
    bool keep_dst_alpha;
    UnitConstants<Depth> k;
};

// Eight pixels of src composited onto eight of dst. The changes are
// truncated to integers and added to the destination's counts here, as the
// general kernels do; StoreCounts clamps the sums to the full scale (by
// saturation, as a clamp would for counts within +-32767, which every
// operator's are). Where the destination's eight pixels are opaque the
// forms of OpaqueFormulas.h stand in for the full operator; each case stores
// on its own, so that no value has to be kept across them.
template <typename Depth, typename Op>
VORLANT_KERNEL_INLINE void Block(typename Depth::Pixel* dst, const typename Depth::Pixel* src,
                                 const RowSetup<Depth>& row) {
    using Forms = OpaqueForms<Op>;
    const UnitConstants<Depth>& k = row.k;
    const float full = static_cast<float>(Depth::kFull);
    const Raw8 under = LoadRaw(dst);
    const Units8 dest = UnitsOf(under, k);
    const auto store = [&](const ChangeOf<F8>& change) VORLANT_KERNEL_LAMBDA {
        const __m256i covered = _mm256_castps_si256(change.covered.v);
        StoreCounts(dst,
                    Counts8{Moved(dest.alpha.whole, change.alpha),
                            _mm256_and_si256(covered, Moved(dest.red.whole, change.color.r)),
                            _mm256_and_si256(covered, Moved(dest.green.whole, change.color.g)),
                            _mm256_and_si256(covered, Moved(dest.blue.whole, change.color.b))},
                    row.keep_dst_alpha, under, k);
    };
    if (!AllOpaque(under, k)) [[likely]] {
        store(Op::Apply(Layer(UnitsOf(LoadRaw(src), k)), Layer(dest), row.opacity,
                        full));
        return;
    }
    if constexpr (Forms::kKeepsOpaqueBackdrop) {
        // The destination as it is, clamped: for 8-bit pixels nothing to write.
        if constexpr (Depth::kFull != 255) {
            StoreClamped(dst, under, row.keep_dst_alpha, under, k);
        }
    } else {
        const Raw8 over = LoadRaw(src);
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

// Eight 8-bit pixels of src composited onto eight of dst by in front or
// behind in the integer form of OverFormulas.h, with the same integers as
// the general kernels:
//
// K takes the same single-precision steps (a division and a product), so
// the same bits.
//
// The alpha's change P (F - da) / F^2 is a whole number below 2^24 divided
// by F^2 in single precision: the quotient is below 256, where half a unit
// in the last place is at most 2^-17, less than the 1 / F^2 by which a
// fraction with denominator F^2 falls short of the next whole number, so
// its truncation is the exact floor.
//
// Where the destination's eight pixels are opaque, behind leaves them as
// they are (W = 0); in front over an opaque source has the weight of the
// row's opacity alone (computed once per row, by the same steps), and at
// full opacity copies the source (K = 2^22).
template <typename Op>
VORLANT_KERNEL_INLINE void OverBlock(PF_Pixel8* dst, const PF_Pixel8* src,
                                     const RowSetup<Depth8>& row) {
    constexpr bool kBehind = std::is_same_v<Op, DestinationOverOp>;
    const Unit8Constants& k = row.k;
    const Raw8 under = LoadRaw(dst);
    const Raw8 over = LoadRaw(src);
    const auto channel = [&](__m256i weight, __m256i dc, __m256i sc) VORLANT_KERNEL_LAMBDA {
        const __m256i d = _mm256_sub_epi32(sc, dc);
        const __m256i magnitude =
            _mm256_srli_epi32(_mm256_mullo_epi32(weight, _mm256_abs_epi32(d)), kWeightBits);
        return _mm256_add_epi32(dc, _mm256_sign_epi32(magnitude, d));
    };
    const auto red = [&](__m256i v) VORLANT_KERNEL_LAMBDA { return _mm256_shuffle_epi8(v, k.red); };
    const auto green = [&](__m256i v) VORLANT_KERNEL_LAMBDA {
        return _mm256_shuffle_epi8(v, k.green);
    };
    const auto blue = [&](__m256i v) VORLANT_KERNEL_LAMBDA { return _mm256_srli_epi32(v, 24); };
    if (AllOpaque(under, k)) {
        if constexpr (kBehind) {
            return;
        } else if (AllOpaque(over, k)) {
            if (row.copies_source) {
                StoreClamped(dst, over, row.keep_dst_alpha, under, k);
                return;
            }
            // The weight of the row's opacity alone, the alpha full scale.
            const __m256i weight = row.opaque_fixed_weight;
            StoreCounts(dst,
                        Counts8{_mm256_set1_epi32(kFull8),
                                channel(weight, red(under.lo), red(over.lo)),
                                channel(weight, green(under.lo), green(over.lo)),
                                channel(weight, blue(under.lo), blue(over.lo))},
                        row.keep_dst_alpha, under, k);
            return;
        }
    }
    const __m256i full = _mm256_set1_epi32(kFull8);
    const __m256i da = _mm256_and_si256(under.lo, k.low_byte);
    const __m256i sa = _mm256_and_si256(over.lo, k.low_byte);
    const __m256i p = _mm256_mullo_epi16(sa, row.opacity_whole);  // below 2^16
    const __m256i covers = _mm256_mullo_epi32(p, _mm256_sub_epi32(full, da));
    const __m256i a =
        _mm256_add_epi32(covers, _mm256_mullo_epi32(da, _mm256_set1_epi32(kFull8Squared)));
    const __m256i w = kBehind ? covers : _mm256_sub_epi32(_mm256_slli_epi32(p, 8), p);
    const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(w),
                                   _mm256_max_ps(_mm256_cvtepi32_ps(a), _mm256_set1_ps(1.0f)));
    const __m256i weight = _mm256_blendv_epi8(
        _mm256_cvttps_epi32(_mm256_mul_ps(q, _mm256_set1_ps(kWeightScale))),
        _mm256_set1_epi32(1 << kWeightBits), _mm256_cmpeq_epi32(w, a));
    const __m256i alpha_change = _mm256_cvttps_epi32(
        _mm256_div_ps(_mm256_cvtepi32_ps(covers), _mm256_set1_ps(static_cast<float>(kFull8Squared))));
    Counts8 out{_mm256_add_epi32(da, alpha_change), channel(weight, red(under.lo), red(over.lo)),
                channel(weight, green(under.lo), green(over.lo)),
                channel(weight, blue(under.lo), blue(over.lo))};
    // Transparent black where A is 0 (both alphas 0, or the source's with
    // the opacity): rare, so tested for once.
    const __m256i uncovered = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
    if (!_mm256_testz_si256(uncovered, uncovered)) [[unlikely]] {
        out.red = _mm256_andnot_si256(uncovered, out.red);
        out.green = _mm256_andnot_si256(uncovered, out.green);
        out.blue = _mm256_andnot_si256(uncovered, out.blue);
    }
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
    return RowSetup<Depth>{OpacityOf<F8>{F8(v.unit), F8(v.count)},
                           _mm256_set1_epi32(v.whole),
                           _mm256_set1_epi32(v.opaque_fixed_weight),
                           F8(v.opaque_weight),
                           v.copies_source,
                           keep_dst_alpha,
                           UnitConstants<Depth>()};
}

// One row, in blocks of eight pixels (BlockRows.h).
template <typename Depth, typename Op>
void Avx2Row(typename Depth::Pixel* dst, const typename Depth::Pixel* src, A_long width,
             A_u_short opacity, bool keep_dst_alpha) {
    using Pixel = typename Depth::Pixel;
    const RowSetup<Depth> row = SetUpRow<Depth, Op>(opacity, keep_dst_alpha);
    BlockRow<8>(dst, src, width, [&](Pixel* d, const Pixel* s) VORLANT_KERNEL_LAMBDA {
        AnyBlock<Depth, Op>(d, s, row);
    });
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
