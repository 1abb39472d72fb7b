// Scalar float kernels of transfer_rect, written once per compositing
// operator and instantiated per blend function and depth.
//
// Everything is straight alpha in [0, 1]. With as the source alpha times the
// opacity and ab the destination alpha:
//   source-over with blending (IN_FRONT and the blend modes):
//     Cm = (1 - ab) Cs + ab B(Cb, Cs)
//     ao = as + ab (1 - as)
//     Co = (as Cm + ab (1 - as) Cb) / ao
//   destination-over (BEHIND):
//     ao = ab + as (1 - ab)
//     Co = (ab Cb + as (1 - ab) Cs) / ao
// and transparent black where ao is 0. Results are rounded to nearest.
#include "refhost/pixels/TransferKernels.h"

#include <algorithm>
#include <iterator>

#include "refhost/pixels/BlendFunctions.h"
#include "refhost/pixels/Depth.h"

namespace refhost::pixels {
namespace {

struct Straight {
    float alpha;
    Rgb color;
};

template <typename Depth>
Straight Load(const typename Depth::Pixel& p) {
    return Straight{ToUnit<Depth>(p.alpha),
                    Rgb{ToUnit<Depth>(p.red), ToUnit<Depth>(p.green), ToUnit<Depth>(p.blue)}};
}

template <typename Depth>
void Store(typename Depth::Pixel& p, const Straight& value, bool keep_alpha) {
    if (!keep_alpha) {
        p.alpha = FromUnit<Depth>(value.alpha);
    }
    p.red = FromUnit<Depth>(value.color.r);
    p.green = FromUnit<Depth>(value.color.g);
    p.blue = FromUnit<Depth>(value.color.b);
}

template <typename Depth>
float Opacity(A_u_short opacity) {
    const int clamped = std::min<int>(opacity, Depth::kFull);
    return static_cast<float>(clamped) / static_cast<float>(Depth::kFull);
}

// wa x a + wb x b, channel by channel.
Rgb Weigh(float wa, const Rgb& a, float wb, const Rgb& b) {
    return Rgb{wa * a.r + wb * b.r, wa * a.g + wb * b.g, wa * a.b + wb * b.b};
}

// (wt x top + wu x under) / (wt + wu) with its alpha wt + wu: the straight
// result of putting a layer of coverage wt over one of coverage wu.
Straight Combine(float wt, const Rgb& top, float wu, const Rgb& under) {
    const float alpha = wt + wu;
    if (!(alpha > 0.0f)) {
        return Straight{0.0f, Rgb{0.0f, 0.0f, 0.0f}};
    }
    const Rgb sum = Weigh(wt, top, wu, under);
    return Straight{alpha, Rgb{sum.r / alpha, sum.g / alpha, sum.b / alpha}};
}

template <typename Depth, typename Blend>
void SourceOverRow(typename Depth::Pixel* dst, const typename Depth::Pixel* src, A_long width,
                   A_u_short opacity, bool keep_dst_alpha) {
    const float op = Opacity<Depth>(opacity);
    for (A_long i = 0; i < width; ++i) {
        const Straight s = Load<Depth>(src[i]);
        const Straight b = Load<Depth>(dst[i]);
        const float as = s.alpha * op;
        const float ab = b.alpha;
        const Rgb mixed = Weigh(1.0f - ab, s.color, ab, Blend::Apply(b.color, s.color));
        Store<Depth>(dst[i], Combine(as, mixed, ab * (1.0f - as), b.color), keep_dst_alpha);
    }
}

template <typename Depth>
void DestinationOverRow(typename Depth::Pixel* dst, const typename Depth::Pixel* src, A_long width,
                        A_u_short opacity, bool keep_dst_alpha) {
    const float op = Opacity<Depth>(opacity);
    for (A_long i = 0; i < width; ++i) {
        const Straight s = Load<Depth>(src[i]);
        const Straight b = Load<Depth>(dst[i]);
        const float as = s.alpha * op;
        const float ab = b.alpha;
        Store<Depth>(dst[i], Combine(ab, b.color, as * (1.0f - ab), s.color), keep_dst_alpha);
    }
}

template <typename Blend>
constexpr TransferKernel SourceOver(PF_TransferMode mode) {
    return TransferKernel{mode, &SourceOverRow<Depth8, Blend>, &SourceOverRow<Depth16, Blend>};
}

constexpr TransferKernel kKernels[] = {
    TransferKernel{PF_Xfer_BEHIND, &DestinationOverRow<Depth8>, &DestinationOverRow<Depth16>},
    SourceOver<NormalBlend>(PF_Xfer_IN_FRONT),
    SourceOver<Separable<BlendAdd>>(PF_Xfer_ADD),
    SourceOver<Separable<BlendMultiply>>(PF_Xfer_MULTIPLY),
    SourceOver<Separable<BlendScreen>>(PF_Xfer_SCREEN),
    SourceOver<Separable<BlendOverlay>>(PF_Xfer_OVERLAY),
    SourceOver<Separable<BlendSoftLight>>(PF_Xfer_SOFT_LIGHT),
    SourceOver<Separable<BlendHardLight>>(PF_Xfer_HARD_LIGHT),
    SourceOver<Separable<BlendDarken>>(PF_Xfer_DARKEN),
    SourceOver<Separable<BlendLighten>>(PF_Xfer_LIGHTEN),
    SourceOver<Separable<BlendDifference>>(PF_Xfer_DIFFERENCE),
    SourceOver<ColorBlend>(PF_Xfer_COLOR),
    SourceOver<LuminosityBlend>(PF_Xfer_LUMINOSITY),
};

}  // namespace

const TransferKernel* FindTransferKernel(PF_TransferMode mode) {
    const auto found = std::find_if(std::begin(kKernels), std::end(kKernels),
                                    [mode](const TransferKernel& k) { return k.mode == mode; });
    return found == std::end(kKernels) ? nullptr : &*found;
}

}  // namespace refhost::pixels
