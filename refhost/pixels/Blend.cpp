// blend: a linear mix of two worlds, every channel alpha included, in exact
// integer arithmetic.
#include <algorithm>
#include <cstdint>

#include "refhost/pixels/Depth.h"
#include "refhost/pixels/Geometry.h"
#include "refhost/pixels/PixelOps.h"
#include "refhost/world/World.h"

namespace refhost {
namespace {

using pixels::Depth16;
using pixels::Depth8;

// a + (b - a) x ratio / 65536, rounded to nearest (halves up). With ratio in
// [0, 65536] the sum below lies between a x 65536 and b x 65536, so it is
// never negative and the result is between a and b.
template <typename Depth>
typename Depth::Channel Mix(typename Depth::Channel a, typename Depth::Channel b,
                            std::int64_t ratio) {
    const std::int64_t lo = std::min<std::int64_t>(a, Depth::kFull);
    const std::int64_t hi = std::min<std::int64_t>(b, Depth::kFull);
    const std::int64_t scaled = lo * PF_Fixed_ONE + (hi - lo) * ratio;
    return pixels::ClampChannel<Depth>((scaled + PF_Fixed_ONE / 2) / PF_Fixed_ONE);
}

// Row kernel. dst may be a or b: each pixel is read before it is written.
template <typename Depth>
void BlendRow(typename Depth::Pixel* dst, const typename Depth::Pixel* a,
              const typename Depth::Pixel* b, A_long width, std::int64_t ratio) {
    for (A_long i = 0; i < width; ++i) {
        const typename Depth::Pixel p = a[i];
        const typename Depth::Pixel q = b[i];
        dst[i] = typename Depth::Pixel{
            Mix<Depth>(p.alpha, q.alpha, ratio), Mix<Depth>(p.red, q.red, ratio),
            Mix<Depth>(p.green, q.green, ratio), Mix<Depth>(p.blue, q.blue, ratio)};
    }
}

template <typename Depth>
void BlendArea(const PF_EffectWorld& src1, const PF_EffectWorld& src2, std::int64_t ratio,
               PF_EffectWorld& dst, A_long width, A_long height) {
    using Pixel = typename Depth::Pixel;
    for (A_long y = 0; y < height; ++y) {
        BlendRow<Depth>(Row<Pixel>(dst, y), Row<Pixel>(src1, y), Row<Pixel>(src2, y), width, ratio);
    }
}

}  // namespace

PF_Err BlendPixels(const PF_EffectWorld& src1, const PF_EffectWorld& src2, PF_Fixed ratio,
                   PF_EffectWorld& dst) {
    if (!pixels::IsUsableWorld(src1) || !pixels::IsUsableWorld(src2) ||
        !pixels::IsUsableWorld(dst) || !pixels::SameDepth(src1, dst) ||
        !pixels::SameDepth(src2, dst)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const A_long width = std::min({src1.width, src2.width, dst.width});
    const A_long height = std::min({src1.height, src2.height, dst.height});
    if (width == 0 || height == 0) {
        return PF_Err_NONE;
    }
    const std::int64_t clamped = std::clamp<std::int64_t>(ratio, 0, PF_Fixed_ONE);
    if (IsDeep(dst)) {
        BlendArea<Depth16>(src1, src2, clamped, dst, width, height);
    } else {
        BlendArea<Depth8>(src1, src2, clamped, dst, width, height);
    }
    return PF_Err_NONE;
}

}  // namespace refhost
