// AVX2 building blocks of the vector kernels: F8, eight floats that follow
// the lane semantics of BlendFunctions.h exactly (so the vector kernels give
// the bytes of the general ones), and loads and stores of eight pixels of
// either depth as four vectors of channel counts, one per channel.
//
// For files compiled for AVX2 and FMA only: include it after every other
// header (and <immintrin.h>) and after `#pragma GCC target("avx2,fma")`.
// Everything is in an unnamed namespace, so no AVX2 code can be merged into
// code that runs on baseline processors.
#ifndef VORLANT_REFHOST_PIXELS_AVX2_LANES_H
#define VORLANT_REFHOST_PIXELS_AVX2_LANES_H

#include <immintrin.h>

#include <cstdint>

#include "host/PF_World.h"
#include "refhost/pixels/BlendFunctions.h"

namespace refhost::pixels {
namespace {

// Eight float lanes, and a mask of eight lanes from a comparison.
struct F8 {
    __m256 v;
    F8() = default;
    F8(float s) : v(_mm256_set1_ps(s)) {}  // broadcasts, as a float does in an expression
    explicit F8(__m256 x) : v(x) {}
};

struct M8 {
    __m256 v;
};

VORLANT_KERNEL_INLINE F8 operator+(F8 a, F8 b) { return F8(_mm256_add_ps(a.v, b.v)); }
VORLANT_KERNEL_INLINE F8 operator-(F8 a, F8 b) { return F8(_mm256_sub_ps(a.v, b.v)); }
VORLANT_KERNEL_INLINE F8 operator*(F8 a, F8 b) { return F8(_mm256_mul_ps(a.v, b.v)); }
VORLANT_KERNEL_INLINE F8 operator/(F8 a, F8 b) { return F8(_mm256_div_ps(a.v, b.v)); }
// Ordered comparisons: false where either side is NaN, as for float.
VORLANT_KERNEL_INLINE M8 operator<(F8 a, F8 b) { return M8{_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
VORLANT_KERNEL_INLINE M8 operator<=(F8 a, F8 b) { return M8{_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)}; }
VORLANT_KERNEL_INLINE M8 operator>(F8 a, F8 b) { return M8{_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }

VORLANT_KERNEL_INLINE F8 Select(M8 mask, F8 a, F8 b) { return F8(_mm256_blendv_ps(b.v, a.v, mask.v)); }
VORLANT_KERNEL_INLINE M8 Or(M8 a, M8 b) { return M8{_mm256_or_ps(a.v, b.v)}; }
// min_ps(x, y) is x < y ? x : y and max_ps(x, y) is x > y ? x : y, lane by
// lane: with the arguments swapped they are exactly the float Min and Max.
VORLANT_KERNEL_INLINE F8 Min(F8 a, F8 b) { return F8(_mm256_min_ps(b.v, a.v)); }
VORLANT_KERNEL_INLINE F8 Max(F8 a, F8 b) { return F8(_mm256_max_ps(b.v, a.v)); }
VORLANT_KERNEL_INLINE F8 Clamp(F8 v, F8 lo, F8 hi) { return Min(Max(v, lo), hi); }
VORLANT_KERNEL_INLINE F8 Sqrt(F8 v) { return F8(_mm256_sqrt_ps(v.v)); }
VORLANT_KERNEL_INLINE F8 Abs(F8 v) { return F8(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), v.v)); }
VORLANT_KERNEL_INLINE F8 MulAdd(F8 a, F8 b, F8 c) { return F8(_mm256_fmadd_ps(a.v, b.v, c.v)); }
VORLANT_KERNEL_INLINE F8 NegMulAdd(F8 a, F8 b, F8 c) { return F8(_mm256_fnmadd_ps(a.v, b.v, c.v)); }

VORLANT_KERNEL_INLINE F8 ToFloat(__m256i counts) { return F8(_mm256_cvtepi32_ps(counts)); }
// Truncation toward zero, like a cast to an integer type.
VORLANT_KERNEL_INLINE __m256i Truncate(F8 v) { return _mm256_cvttps_epi32(v.v); }

// Eight pixels as 32-bit channel counts, lane k holding pixel k.
struct Channels8 {
    __m256i alpha;
    __m256i red;
    __m256i green;
    __m256i blue;
};

// Each 32-bit lane holds one 8-bit pixel, alpha in the lowest byte.
VORLANT_KERNEL_INLINE Channels8 LoadPixels(const PF_Pixel8* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    // Red and green moved to the lowest byte of each lane, the rest zeroed.
    const __m256i red = _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1,
                                         1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
    const __m256i green = _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1,
                                           2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    return Channels8{_mm256_and_si256(v, byte), _mm256_shuffle_epi8(v, red),
                     _mm256_shuffle_epi8(v, green), _mm256_srli_epi32(v, 24)};
}

// Counts are saturated to [0, 255] by the packs (as a clamp would, for
// counts within +-32767, which every kernel's are).
VORLANT_KERNEL_INLINE void StorePixels(PF_Pixel8* p, const Channels8& c) {
    const __m256i ar = _mm256_packus_epi32(c.alpha, c.red);    // a0-3 r0-3 | a4-7 r4-7
    const __m256i gb = _mm256_packus_epi32(c.green, c.blue);   // g0-3 b0-3 | g4-7 b4-7
    const __m256i argb = _mm256_packus_epi16(ar, gb);          // a0-3 r0-3 g0-3 b0-3 | a4-7 ...
    // Within each half, four bytes of each channel back to four pixels.
    const __m256i pixels = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                            0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_shuffle_epi8(argb, pixels));
}

// A 16-bit pixel is two 32-bit words, alpha and red, then green and blue.
// The even and the odd words of two vectors of four pixels each give the
// lanes in the pixel order 0 1 4 5 | 2 3 6 7; StorePixels undoes it.
VORLANT_KERNEL_INLINE Channels8 LoadPixels(const PF_Pixel16* p) {
    const auto* q = reinterpret_cast<const float*>(p);
    const __m256 lo = _mm256_loadu_ps(q);
    const __m256 hi = _mm256_loadu_ps(q + 8);
    const __m256i ar = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i gb = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i word = _mm256_set1_epi32(0xFFFF);
    return Channels8{_mm256_and_si256(ar, word), _mm256_srli_epi32(ar, 16),
                     _mm256_and_si256(gb, word), _mm256_srli_epi32(gb, 16)};
}

// The word limits of StorePixels for 16-bit pixels: full scale for every
// channel, or, with keep_alpha, 65535 for the alpha (a kept alpha is stored
// as it was loaded).
VORLANT_KERNEL_INLINE __m256i WordLimits(bool keep_alpha) {
    const auto a = static_cast<short>(keep_alpha ? 0xFFFF : PF_MAX_CHAN16);
    const auto f = static_cast<short>(PF_MAX_CHAN16);
    return _mm256_setr_epi16(a, a, a, a, f, f, f, f, a, a, a, a, f, f, f, f);
}

// Counts saturate to [0, 65535] in the packs, then are clamped word by word:
// alpha and red to alpha_red_limits (see WordLimits), green and blue to full
// scale. The lanes are in LoadPixels' order (0 1 4 5 | 2 3 6 7), which the
// unpacks put back into pixel order.
VORLANT_KERNEL_INLINE void StorePixels(PF_Pixel16* p, const Channels8& c,
                                       __m256i alpha_red_limits) {
    const __m256i ar = _mm256_min_epu16(_mm256_packus_epi32(c.alpha, c.red), alpha_red_limits);
    const __m256i gb = _mm256_min_epu16(_mm256_packus_epi32(c.green, c.blue),
                                        _mm256_set1_epi16(static_cast<short>(PF_MAX_CHAN16)));
    const __m256i ag = _mm256_unpacklo_epi16(ar, gb);
    const __m256i rb = _mm256_unpackhi_epi16(ar, gb);
    auto* q = reinterpret_cast<__m256i*>(p);
    _mm256_storeu_si256(q, _mm256_unpacklo_epi16(ag, rb));      // pixels 0 1 | 2 3
    _mm256_storeu_si256(q + 1, _mm256_unpackhi_epi16(ag, rb));  // pixels 4 5 | 6 7
}

}  // namespace
}  // namespace refhost::pixels

#endif
