// The scalar general kernels of transfer_rect, one pixel at a time, and the
// choice between the general and the AVX2 table. The operators themselves
// are in TransferFormulas.h, shared with the vector kernels.
#include "refhost/pixels/TransferKernels.h"

#include <algorithm>
#include <iterator>

#include "refhost/pixels/Depth.h"
#include "refhost/pixels/KernelPath.h"
#include "refhost/pixels/TransferFormulas.h"

namespace refhost::pixels {
namespace {

using Layer = LayerOf<float>;
using Change = ChangeOf<float>;

// A channel's count, read as at most full scale.
template <typename Depth>
std::int32_t Count(typename Depth::Channel value) {
    return std::min<std::int32_t>(value, Depth::kFull);
}

// The destination's count plus a change truncated toward zero, clamped to
// the full scale.
template <typename Depth>
typename Depth::Channel Moved(typename Depth::Channel dest, float change) {
    return static_cast<typename Depth::Channel>(std::clamp<std::int32_t>(
        Count<Depth>(dest) + static_cast<std::int32_t>(change), 0, Depth::kFull));
}

template <typename Depth>
Layer Load(const typename Depth::Pixel& p) {
    const float full = static_cast<float>(Depth::kFull);
    const auto a = static_cast<float>(Count<Depth>(p.alpha));
    const RgbOf<float> c{static_cast<float>(Count<Depth>(p.red)),
                         static_cast<float>(Count<Depth>(p.green)),
                         static_cast<float>(Count<Depth>(p.blue))};
    return Layer{Unit(a, full), a,
                 ChannelsOf<float>{RgbOf<float>{Unit(c.r, full), Unit(c.g, full), Unit(c.b, full)},
                                   c}};
}

template <typename Depth>
void Store(typename Depth::Pixel& p, const Change& change, bool keep_alpha) {
    if (!keep_alpha) {
        p.alpha = Moved<Depth>(p.alpha, change.alpha);
    }
    p.red = change.covered ? Moved<Depth>(p.red, change.color.r) : 0;
    p.green = change.covered ? Moved<Depth>(p.green, change.color.g) : 0;
    p.blue = change.covered ? Moved<Depth>(p.blue, change.color.b) : 0;
}

template <typename Depth, typename Op>
void GeneralRow(typename Depth::Pixel* dst, const typename Depth::Pixel* src, A_long width,
                A_u_short opacity, bool keep_dst_alpha) {
    const OpacityOf<float> op{OpacityUnit<Depth>(opacity), OpacityCount<Depth>(opacity)};
    for (A_long i = 0; i < width; ++i) {
        Store<Depth>(dst[i],
                     Op::Apply(Load<Depth>(src[i]), Load<Depth>(dst[i]), op,
                               static_cast<float>(Depth::kFull)),
                     keep_dst_alpha);
    }
}

struct GeneralKernelSet {
    template <typename Op>
    static constexpr TransferKernel Kernel(PF_TransferMode mode) {
        return TransferKernel{mode, &GeneralRow<Depth8, Op>, &GeneralRow<Depth16, Op>};
    }
};

constexpr auto kKernels = TransferKernelTable<GeneralKernelSet>();

const TransferKernel* Find(std::span<const TransferKernel> table, PF_TransferMode mode) {
    const auto found = std::find_if(table.begin(), table.end(),
                                    [mode](const TransferKernel& k) { return k.mode == mode; });
    return found == table.end() ? nullptr : &*found;
}

}  // namespace

std::span<const TransferKernel> GeneralTransferKernels() { return kKernels; }

const TransferKernel* FindTransferKernel(PF_TransferMode mode) {
    if (UseAvx2Kernels()) {
        if (const TransferKernel* fast = Find(Avx2TransferKernels(), mode)) {
            return fast;
        }
    }
    return Find(kKernels, mode);
}

}  // namespace refhost::pixels
