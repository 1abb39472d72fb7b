// The AVX2 kernels of transfer_rect: eight pixels at a time, the operators
// of TransferFormulas.h instantiated on F8. Every value goes through the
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

template <typename Depth, typename Op>
RowSetup<Depth> SetUpRow(A_u_short opacity, bool keep_dst_alpha) {
    const float op = OpacityUnit<Depth>(opacity);
    const OpacityOf<F8> opacities{F8(op), F8(OpacityCount<Depth>(opacity))};
    F8 weight(0.0f);
    bool copies = false;
    if constexpr (!OpaqueForms<Op>::kKeepsOpaqueBackdrop) {
        weight = OpaqueForms<Op>::RowWeight(F8(op));
        copies = OpaqueForms<Op>::CopiesSource(op);
    }
    return RowSetup<Depth>{opacities, weight, copies, keep_dst_alpha, UnitConstants<Depth>()};
}

// Whole blocks of eight, then the last, partial block through copies padded
// with transparent black, so every pixel is computed by the same vector code
// and nothing beyond width is read or written.
template <typename Depth, typename Op>
void Avx2Row(typename Depth::Pixel* dst, const typename Depth::Pixel* src, A_long width,
             A_u_short opacity, bool keep_dst_alpha) {
    using Pixel = typename Depth::Pixel;
    const RowSetup<Depth> row = SetUpRow<Depth, Op>(opacity, keep_dst_alpha);
    A_long i = 0;
    for (; width - i >= 8; i += 8) {
        Block<Depth, Op>(dst + i, src + i, row);
    }
    if (i < width) {
        const A_long n = width - i;
        Pixel d[8] = {};
        Pixel s[8] = {};
        for (A_long k = 0; k < n; ++k) {
            d[k] = dst[i + k];
            s[k] = src[i + k];
        }
        Block<Depth, Op>(d, s, row);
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
