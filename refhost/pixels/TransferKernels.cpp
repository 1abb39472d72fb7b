// The scalar general kernels of transfer_rect, one pixel at a time, and the
// choice between the general and the vector tables. The operators themselves
// are in TransferFormulas.h, shared with the vector kernels, and for 8-bit
// in front and behind in OverFormulas.h.
#include "refhost/pixels/TransferKernels.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "refhost/pixels/Depth.h"
#include "refhost/pixels/KernelPath.h"
#include "refhost/pixels/TransferFormulas.h"
#include "refhost/pixels/OverFormulas.h"

namespace refhost::pixels {
namespace {

using Layer = LayerOf<float>;
using Change = ChangeOf<float>;

// A channel's count, read as at most full scale.
template <typename Depth>
std::int32_t Count(typename Depth::Channel value) {
    // A 16-bit channel can hold more than its full scale of 32768, so 40000 reads as 32768; an
    // 8-bit value is never changed here.
    return std::min<std::int32_t>(value, Depth::kFull);
}

// The destination's count plus a change truncated toward zero, clamped to
// the full scale.
template <typename Depth>
typename Depth::Channel Moved(typename Depth::Channel dest, float change) {
    // The change loses its fraction before the sum, not after: 100 with a change of -2.7 gives 98,
    // where truncating 97.3 would give 97. The vector kernels add in the same order, which keeps
    // their bytes equal to these.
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
    // Each channel is carried both as a fraction of full scale and as a count, so an operator can
    // work in either scale.
    return Layer{Unit(a, full), a,
                 ChannelsOf<float>{RgbOf<float>{Unit(c.r, full), Unit(c.g, full), Unit(c.b, full)},
                                   c}};
}

template <typename Depth>
void Store(typename Depth::Pixel& p, const Change& change, bool keep_alpha) {
    if (!keep_alpha) {
        p.alpha = Moved<Depth>(p.alpha, change.alpha);
    }
    // Where the change is not covered the colour becomes 0 instead of staying as it was, even when
    // the alpha is kept.
    p.red = change.covered ? Moved<Depth>(p.red, change.color.r) : 0;
    p.green = change.covered ? Moved<Depth>(p.green, change.color.g) : 0;
    p.blue = change.covered ? Moved<Depth>(p.blue, change.color.b) : 0;
}

// One 8-bit pixel of in front or behind by the integer form of
// OverFormulas.h.
template <typename Op>
void OverPixel(PF_Pixel8& d, const PF_Pixel8& s, std::int32_t o, bool keep_alpha) {
    // The weights are taken before anything is written, so they rest on the old alphas even when s
    // and d are the same pixel.
    const OverWeights w = OverWeightsOf<Op>(s.alpha, d.alpha, o);
    const std::int32_t k = w.a == 0 ? 0 : FixedWeight(w);
    const auto moved = [&](std::uint8_t dc, std::uint8_t sc) {
        return w.a == 0 ? std::uint8_t{0} : ClampChannel<Depth8>(dc + OverChange(k, dc, sc));
    };
    const std::uint8_t red = moved(d.red, s.red);
    const std::uint8_t green = moved(d.green, s.green);
    const std::uint8_t blue = moved(d.blue, s.blue);
    if (!keep_alpha) {
        // The change is the floor of P (255 - da) / 255^2. With source alpha 128, full opacity and
        // da 100, P is 32640 and the change 77, giving 177.
        d.alpha = ClampChannel<Depth8>(d.alpha + OverAlphaChange(w.p, d.alpha));
    }
    d.red = red;
    d.green = green;
    d.blue = blue;
}

template <typename Depth, typename Op>
void GeneralRow(typename Depth::Pixel* dst, const typename Depth::Pixel* src, A_long width,
                A_u_short opacity, bool keep_dst_alpha) {
    // The choice has to be made at compile time, since OverPixel accepts 8-bit pixels only; 16-bit
    // rows of the same operators take the float path below.
    if constexpr (std::is_same_v<Depth, Depth8> && kIntegerOver<Op>) {
        const std::int32_t o = std::min<std::int32_t>(opacity, Depth8::kFull);
        for (A_long i = 0; i < width; ++i) {
            OverPixel<Op>(dst[i], src[i], o, keep_dst_alpha);
        }
        return;
    }
    const OpacityOf<float> op{OpacityUnit<Depth>(opacity), OpacityCount<Depth>(opacity)};
    for (A_long i = 0; i < width; ++i) {
        // Both pixels are loaded by value and the change is complete before Store writes, so a row
        // can be composited onto itself.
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

// The table has static storage, so the spans and entry pointers handed out stay valid for the
// whole run.
constexpr auto kKernels = TransferKernelTable<GeneralKernelSet>();

const TransferKernel* Find(std::span<const TransferKernel> table, PF_TransferMode mode) {
    const auto found = std::find_if(table.begin(), table.end(),
                                    [mode](const TransferKernel& k) { return k.mode == mode; });
    return found == table.end() ? nullptr : &*found;
}

}  // namespace

std::span<const TransferKernel> GeneralTransferKernels() { return kKernels; }

// The widest permitted table is searched first. An empty table or a mode absent from it falls
// through to the next, so null comes back only when the general table lacks the mode too.
const TransferKernel* FindTransferKernel(PF_TransferMode mode) {
    if (UseAvx512Kernels()) {
        if (const TransferKernel* fast = Find(Avx512TransferKernels(), mode)) {
            return fast;
        }
    }
    if (UseAvx2Kernels()) {
        if (const TransferKernel* fast = Find(Avx2TransferKernels(), mode)) {
            return fast;
        }
    }
    return Find(kKernels, mode);
}

}  // namespace refhost::pixels
