#include "render/ClassicPasses.h"

#include <cstddef>
#include <cstdint>

// Rounding is fixed step by step: every float expression below is evaluated
// exactly as written, in single precision, left to right. The module is built
// with -ffp-contract=off so that a * x + b is never fused into one rounding.

namespace {

// Row r of a world. The offset is taken in pointer-width arithmetic: a 32-bit
// product of row and rowbytes wraps for frames past 2 GiB and would point
// outside the frame.
template <typename Pixel>
Pixel* RowOf(const PF_EffectWorld& world, A_long row) {
    auto* base = static_cast<unsigned char*>(world.data);
    return reinterpret_cast<Pixel*>(base + static_cast<std::ptrdiff_t>(row) *
                                               static_cast<std::ptrdiff_t>(world.rowbytes));
}

bool SameSize(const PF_EffectWorld& a, const PF_EffectWorld& b) {
    return a.width == b.width && a.height == b.height;
}

// The amount must be in [0, 1]; the render driver clamps it before calling.
// Inside that range every float-to-int conversion below is provably in range
// (see BlendChannel and FadeAlpha). A value outside it, NaN included, is
// clamped here once per pass so that a caller's mistake cannot turn into
// undefined behaviour; inside the range x is returned unchanged (-0 behaves
// as +0 in every formula that uses it).
float ContractAmount(float x) {
    if (!(x > 0.0f)) return 0.0f;
    if (x > 1.0f) return 1.0f;
    return x;
}

// new = trunc(float(a - i) * x + float(i)). Every channel value is exact in
// single precision and rounding is monotonic, so for x in [0, 1] the sum lies
// between i and a: the conversion to an integer is always in range and the
// result fits the channel.
template <typename Channel>
Channel BlendChannel(Channel input, Channel accumulation, float x) {
    const int32_t difference = static_cast<int32_t>(accumulation) - static_cast<int32_t>(input);
    const float blended = static_cast<float>(difference) * x + static_cast<float>(input);
    return static_cast<Channel>(static_cast<int32_t>(blended));
}

template <typename Pixel>
void BlendPixel(const Pixel* input, Pixel* accumulation, Pixel* output, std::ptrdiff_t c,
                float x) {
    const Pixel i = input[c];
    const Pixel a = accumulation[c];
    Pixel blended;
    blended.alpha = BlendChannel(i.alpha, a.alpha, x);
    blended.red = BlendChannel(i.red, a.red, x);
    blended.green = BlendChannel(i.green, a.green, x);
    blended.blue = BlendChannel(i.blue, a.blue, x);
    accumulation[c] = blended;
    output[c] = blended;
}

// The accumulation alpha scaled by x, clamped to [0, full scale] before it is
// truncated, so the conversion is in range for any channel value.
template <typename Pixel>
typename PixelTraits<Pixel>::Channel FadeAlpha(typename PixelTraits<Pixel>::Channel alpha,
                                               float x) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    constexpr float kFull = static_cast<float>(PixelTraits<Pixel>::kFullScale);
    const float faded = static_cast<float>(alpha) * x;
    if (faded <= 0.0f) return 0;
    if (faded >= kFull) return static_cast<Channel>(PixelTraits<Pixel>::kFullScale);
    return static_cast<Channel>(static_cast<int32_t>(faded));
}

Pixel8 Over(Pixel8 top, Pixel8 bottom) { return OverPixel8(top, bottom); }
Pixel16 Over(Pixel16 top, Pixel16 bottom) { return OverPixel16(top, bottom); }

enum class Layer { InputOnTop, AccumulationOnTop };

// Fades the accumulation pixel's alpha in place, then lays one pixel over the
// other. The faded alpha is stored before the over operator reads it.
template <typename Pixel, Layer kLayer>
void OverPass(const PF_EffectWorld& input, PF_EffectWorld& accumulation, PF_EffectWorld& output,
              float x) {
    if (!SameSize(accumulation, input) || !SameSize(output, input)) return;
    x = ContractAmount(x);
    const std::ptrdiff_t width = input.width;
    for (A_long r = 0; r < input.height; ++r) {
        const Pixel* in = RowOf<const Pixel>(input, r);
        Pixel* acc = RowOf<Pixel>(accumulation, r);
        Pixel* out = RowOf<Pixel>(output, r);
        for (std::ptrdiff_t c = 0; c < width; ++c) {
            acc[c].alpha = FadeAlpha<Pixel>(acc[c].alpha, x);
            const Pixel result = kLayer == Layer::InputOnTop ? Over(in[c], acc[c])
                                                             : Over(acc[c], in[c]);
            acc[c] = result;
            out[c] = result;
        }
    }
}

}  // namespace

template <typename Pixel>
void ClassicBlendPass(const PF_EffectWorld& input, PF_EffectWorld& accumulation,
                      PF_EffectWorld& output, float x) {
    if (!SameSize(accumulation, input) || !SameSize(output, input)) return;
    x = ContractAmount(x);
    const std::ptrdiff_t width = input.width;
    for (A_long r = 0; r < input.height; ++r) {
        const Pixel* in = RowOf<const Pixel>(input, r);
        Pixel* acc = RowOf<Pixel>(accumulation, r);
        Pixel* out = RowOf<Pixel>(output, r);
        // Four pixels per step, each read and written in turn, so the order
        // of memory accesses is that of a plain pixel loop.
        std::ptrdiff_t c = 0;
        for (; width - c >= 4; c += 4) {
            BlendPixel(in, acc, out, c, x);
            BlendPixel(in, acc, out, c + 1, x);
            BlendPixel(in, acc, out, c + 2, x);
            BlendPixel(in, acc, out, c + 3, x);
        }
        for (; c < width; ++c) BlendPixel(in, acc, out, c, x);
    }
}

template <typename Pixel>
void ClassicOverPass(const PF_EffectWorld& input, PF_EffectWorld& accumulation,
                     PF_EffectWorld& output, float x) {
    OverPass<Pixel, Layer::InputOnTop>(input, accumulation, output, x);
}

template <typename Pixel>
void ClassicUnderPass(const PF_EffectWorld& input, PF_EffectWorld& accumulation,
                      PF_EffectWorld& output, float x) {
    OverPass<Pixel, Layer::AccumulationOnTop>(input, accumulation, output, x);
}

// Checks in order: transparent bottom, opaque top, transparent top, then the
// weighted mean. In the last case 1 <= at <= 254, so wt = at * 255 >= 255 and
// the divisor wt + wb is never 0. Every product stays below 255^3, well inside
// 32 bits.
Pixel8 OverPixel8(Pixel8 top, Pixel8 bottom) {
    if (bottom.alpha == 0) return top;
    if (top.alpha == PF_MAX_CHAN8) return top;
    if (top.alpha == 0) return bottom;
    constexpr uint32_t kFull = PF_MAX_CHAN8;
    const uint32_t at = top.alpha;
    const uint32_t ab = bottom.alpha;
    const uint32_t wt = at * kFull;
    const uint32_t wb = ab * (kFull - at);
    const uint32_t sum = wt + wb;
    const auto mix = [&](uint8_t t, uint8_t b) {
        return static_cast<uint8_t>((t * wt + b * wb) / sum);
    };
    Pixel8 result;
    result.alpha = static_cast<uint8_t>(at + ab - at * ab / kFull);
    result.red = mix(top.red, bottom.red);
    result.green = mix(top.green, bottom.green);
    result.blue = mix(top.blue, bottom.blue);
    return result;
}

// Checks in order: transparent bottom, transparent top, then the weighted
// mean; an opaque top needs no case of its own (wb is 0 there).
//
// All arithmetic is unsigned 32-bit. For channels within the full scale
// (<= 32768) no step wraps: at * top and wb * bottom are each at most 2^30.
// Pixels from outside may carry values up to 65535; then 32768 - at and the
// sums wrap, which is defined and deterministic, and the results are cut to
// 16 bits. The divisor stays safe for every input: at >= 1 here and
// wb = (...) >> 15 < 2^17, so at + wb lies in [1, 65535 + 2^17) and can
// neither be 0 nor wrap.
Pixel16 OverPixel16(Pixel16 top, Pixel16 bottom) {
    if (bottom.alpha == 0) return top;
    if (top.alpha == 0) return bottom;
    constexpr uint32_t kFull = PF_MAX_CHAN16;
    static_assert((UINT32_MAX >> 15) + UINT16_MAX < UINT32_MAX,
                  "at + wb cannot wrap to zero in 32 bits");
    const uint32_t at = top.alpha;
    const uint32_t ab = bottom.alpha;
    const uint32_t wb = ((kFull - at) * ab) >> 15;
    const uint32_t sum = at + wb;
    const auto mix = [&](A_u_short t, A_u_short b) {
        return static_cast<A_u_short>((uint32_t{t} * at + uint32_t{b} * wb) / sum);
    };
    Pixel16 result;
    result.alpha = static_cast<A_u_short>(at + ab - ((at * ab) >> 15));
    result.red = mix(top.red, bottom.red);
    result.green = mix(top.green, bottom.green);
    result.blue = mix(top.blue, bottom.blue);
    return result;
}

template void ClassicBlendPass<Pixel8>(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&,
                                       float);
template void ClassicBlendPass<Pixel16>(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&,
                                        float);
template void ClassicOverPass<Pixel8>(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&,
                                      float);
template void ClassicOverPass<Pixel16>(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&,
                                       float);
template void ClassicUnderPass<Pixel8>(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&,
                                       float);
template void ClassicUnderPass<Pixel16>(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&,
                                        float);
