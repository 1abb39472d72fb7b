// AVX2 building blocks of the vector kernels: F8, eight floats that follow
// the lane semantics of BlendFunctions.h exactly (so the vector kernels give
// the bytes of the general ones), and loads and stores of eight pixels of
// either depth as four vectors of channel counts, one per channel.
//
// For files compiled for AVX2 only: include it after every other header
// (and <immintrin.h>) and after `#pragma GCC target("avx2")`. Everything is
// in an unnamed namespace, so no AVX2 code can be merged into code that
// runs on baseline processors.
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
    F8(float s) : v(_mm256_set1_ps(s)) {}  // NOLINT: broadcasts, like a float in an expression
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
// min_ps(x, y) is x < y ? x : y and max_ps(x, y) is x > y ? x : y, lane by
// lane: with the arguments swapped they are exactly the float Min and Max.
VORLANT_KERNEL_INLINE F8 Min(F8 a, F8 b) { return F8(_mm256_min_ps(b.v, a.v)); }
VORLANT_KERNEL_INLINE F8 Max(F8 a, F8 b) { return F8(_mm256_max_ps(b.v, a.v)); }
VORLANT_KERNEL_INLINE F8 Clamp(F8 v, F8 lo, F8 hi) { return Select(v < lo, lo, Select(hi < v, hi, v)); }
VORLANT_KERNEL_INLINE F8 Sqrt(F8 v) { return F8(_mm256_sqrt_ps(v.v)); }
VORLANT_KERNEL_INLINE F8 Abs(F8 v) { return F8(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), v.v)); }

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

// Within each 16-byte half: four ARGB pixels to four bytes of alpha, four of
// red, four of green, four of blue, and back (the shuffle is its own
// inverse).
VORLANT_KERNEL_INLINE __m256i TransposeBytes4x4(__m256i v) {
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                           0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(v, order);
}

VORLANT_KERNEL_INLINE Channels8 LoadPixels(const PF_Pixel8* p) {
    __m256i v = TransposeBytes4x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    // a0-3 r0-3 g0-3 b0-3 | a4-7 r4-7 g4-7 b4-7  ->  a0-7 r0-7 | g0-7 b0-7
    v = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m128i ar = _mm256_castsi256_si128(v);
    const __m128i gb = _mm256_extracti128_si256(v, 1);
    return Channels8{_mm256_cvtepu8_epi32(ar), _mm256_cvtepu8_epi32(_mm_srli_si128(ar, 8)),
                     _mm256_cvtepu8_epi32(gb), _mm256_cvtepu8_epi32(_mm_srli_si128(gb, 8))};
}

// Counts must lie in [0, 255].
VORLANT_KERNEL_INLINE void StorePixels(PF_Pixel8* p, const Channels8& c) {
    const __m256i ar = _mm256_packus_epi32(c.alpha, c.red);  // a0-3 r0-3 | a4-7 r4-7
    const __m256i gb = _mm256_packus_epi32(c.green, c.blue);
    const __m256i argb = _mm256_packus_epi16(ar, gb);  // a0-3 r0-3 g0-3 b0-3 | a4-7 ...
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), TransposeBytes4x4(argb));
}

VORLANT_KERNEL_INLINE Channels8 LoadPixels(const PF_Pixel16* p) {
    // Within each half: two ARGB pixels to a0 a1 r0 r1 g0 g1 b0 b1.
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i pairs = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const auto* q = reinterpret_cast<const __m256i*>(p);
    // Each to a0-3 r0-3 | g0-3 b0-3 of its four pixels.
    const __m256i lo =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_loadu_si256(q), order), pairs);
    const __m256i hi =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_loadu_si256(q + 1), order), pairs);
    const __m256i ag = _mm256_unpacklo_epi64(lo, hi);  // a0-7 | g0-7
    const __m256i rb = _mm256_unpackhi_epi64(lo, hi);  // r0-7 | b0-7
    return Channels8{_mm256_cvtepu16_epi32(_mm256_castsi256_si128(ag)),
                     _mm256_cvtepu16_epi32(_mm256_castsi256_si128(rb)),
                     _mm256_cvtepu16_epi32(_mm256_extracti128_si256(ag, 1)),
                     _mm256_cvtepu16_epi32(_mm256_extracti128_si256(rb, 1))};
}

// Counts must lie in [0, 65535].
VORLANT_KERNEL_INLINE void StorePixels(PF_Pixel16* p, const Channels8& c) {
    const __m256i ar = _mm256_packus_epi32(c.alpha, c.red);  // a0-3 r0-3 | a4-7 r4-7
    const __m256i gb = _mm256_packus_epi32(c.green, c.blue);  // g0-3 b0-3 | g4-7 b4-7
    const __m256i ag = _mm256_unpacklo_epi16(ar, gb);  // a0 g0 a1 g1 a2 g2 a3 g3 | ...
    const __m256i rb = _mm256_unpackhi_epi16(ar, gb);  // r0 b0 r1 b1 ...
    const __m256i p01 = _mm256_unpacklo_epi16(ag, rb);  // pixels 0 1 | 4 5
    const __m256i p23 = _mm256_unpackhi_epi16(ag, rb);  // pixels 2 3 | 6 7
    auto* q = reinterpret_cast<__m256i*>(p);
    _mm256_storeu_si256(q, _mm256_permute2x128_si256(p01, p23, 0x20));
    _mm256_storeu_si256(q + 1, _mm256_permute2x128_si256(p01, p23, 0x31));
}

}  // namespace
}  // namespace refhost::pixels

#endif
