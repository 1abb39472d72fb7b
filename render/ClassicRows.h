// The row kernels of the Classic passes, inside the module: one pixel's
// steps (the general form, also used by the vector kernels at the end of a
// row), and the tables that route a pass and a depth to a row kernel.
//
// Rounding is fixed step by step: every float expression is evaluated
// exactly as written, in single precision, left to right. The module is
// built with -ffp-contract=off so that a * x + b is never fused into one
// rounding.
#ifndef VORLANT_RENDER_CLASSIC_ROWS_H
#define VORLANT_RENDER_CLASSIC_ROWS_H

#include <cstddef>
#include <cstdint>

#include "render/ClassicPasses.h"

namespace classic {

// width pixels of one row of each world; x already in [0, 1]. The input
// row must not overlap the others; the accumulation and output rows are
// either the same pixels or do not overlap.
template <typename Pixel>
using Row = void (*)(const Pixel* input, Pixel* accumulation, Pixel* output,
                     std::ptrdiff_t width, float x);

enum Pass { kBlend, kOver, kUnder, kPassCount };

struct RowKernel {
    Row<Pixel8> row8;
    Row<Pixel16> row16;
};

// Indexed by Pass. The AVX2 table is null where the build has none; its
// kernels must only run where the processor has AVX2.
const RowKernel* GeneralRows();
const RowKernel* Avx2Rows();

template <typename Pixel>
Row<Pixel> RowOf(const RowKernel& kernel);
template <>
inline Row<Pixel8> RowOf<Pixel8>(const RowKernel& kernel) {
    return kernel.row8;
}
template <>
inline Row<Pixel16> RowOf<Pixel16>(const RowKernel& kernel) {
    return kernel.row16;
}

// new = trunc(float(a - i) * x + float(i)). Every channel value is exact in
// single precision and rounding is monotonic, so for x in [0, 1] the sum lies
// between i and a: the conversion to an integer is always in range and the
// result fits the channel.
template <typename Channel>
inline Channel BlendChannel(Channel input, Channel accumulation, float x) {
    const int32_t difference = static_cast<int32_t>(accumulation) - static_cast<int32_t>(input);
    const float blended = static_cast<float>(difference) * x + static_cast<float>(input);
    return static_cast<Channel>(static_cast<int32_t>(blended));
}

template <typename Pixel>
inline void BlendPixel(const Pixel* input, Pixel* accumulation, Pixel* output, std::ptrdiff_t c,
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
inline typename PixelTraits<Pixel>::Channel FadeAlpha(typename PixelTraits<Pixel>::Channel alpha,
                                                      float x) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    constexpr float kFull = static_cast<float>(PixelTraits<Pixel>::kFullScale);
    const float faded = static_cast<float>(alpha) * x;
    if (faded <= 0.0f) return 0;
    if (faded >= kFull) return static_cast<Channel>(PixelTraits<Pixel>::kFullScale);
    return static_cast<Channel>(static_cast<int32_t>(faded));
}

inline Pixel8 Over(Pixel8 top, Pixel8 bottom) { return OverPixel8(top, bottom); }
inline Pixel16 Over(Pixel16 top, Pixel16 bottom) { return OverPixel16(top, bottom); }

// Fades the accumulation pixel's alpha in place, then lays one pixel over
// the other. The faded alpha is stored before the over operator reads it.
template <typename Pixel, Pass kPass>
inline void OverStep(const Pixel* input, Pixel* accumulation, Pixel* output, std::ptrdiff_t c,
                     float x) {
    accumulation[c].alpha = FadeAlpha<Pixel>(accumulation[c].alpha, x);
    const Pixel result = kPass == kOver ? Over(input[c], accumulation[c])
                                        : Over(accumulation[c], input[c]);
    accumulation[c] = result;
    output[c] = result;
}

}  // namespace classic

#endif
