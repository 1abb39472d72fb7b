// AVX2 building blocks of the vector kernels: F8, eight floats that follow
// the lane semantics of BlendFunctions.h exactly (so the vector kernels give
// the bytes of the general ones), loads of eight pixels of either depth as
// vectors of fractions of full scale and of counts, one pair per channel,
// and stores of eight pixels from four vectors of channel counts.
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
VORLANT_KERNEL_INLINE F8 Trunc(F8 v) {
    return F8(_mm256_round_ps(v.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
}
VORLANT_KERNEL_INLINE F8 MulAdd(F8 a, F8 b, F8 c) { return F8(_mm256_fmadd_ps(a.v, b.v, c.v)); }
VORLANT_KERNEL_INLINE F8 NegMulAdd(F8 a, F8 b, F8 c) { return F8(_mm256_fnmadd_ps(a.v, b.v, c.v)); }

// Truncation toward zero, like a cast to an integer type.
VORLANT_KERNEL_INLINE __m256i Truncate(F8 v) { return _mm256_cvttps_epi32(v.v); }

// The integers dest plus v truncated toward zero, as the scalar kernels add
// a count and a truncated change.
VORLANT_KERNEL_INLINE __m256i Moved(__m256i dest, F8 v) {
    return _mm256_add_epi32(dest, Truncate(v));
}

// Eight pixels as loaded: one vector of 8-bit pixels (lo; hi unused), or two
// of 16-bit ones (pixels 0-3 in lo, 4-7 in hi).
struct Raw8 {
    __m256i lo;
    __m256i hi;
};

// One channel of eight pixels as a fraction of full scale and as a count,
// in float and in 32-bit integers.
struct Channel8 {
    F8 unit;
    F8 count;
    __m256i whole;
};

// Eight pixels, one Channel8 per channel.
struct Units8 {
    Channel8 alpha;
    Channel8 red;
    Channel8 green;
    Channel8 blue;
};

// Eight pixels of channel counts, one vector per channel.
struct Counts8 {
    __m256i alpha;
    __m256i red;
    __m256i green;
    __m256i blue;
};

// 8-bit channels to counts (each converted to float) and fractions (the
// count times 1/255 in single precision), as the general kernels do.
struct Unit8Constants {
    __m256i low_byte;
    __m256i red;    // the byte shuffles of red and green to the low byte of each lane
    __m256i green;
    __m256 scale;

    VORLANT_KERNEL_INLINE Unit8Constants()
        : low_byte(_mm256_set1_epi32(0xFF)),
          red(_mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1,
                               1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1)),
          green(_mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1,
                                 2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1)),
          scale(_mm256_set1_ps(1.0f / 255.0f)) {}
};

VORLANT_KERNEL_INLINE Raw8 LoadRaw(const PF_Pixel8* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return Raw8{v, v};
}

VORLANT_KERNEL_INLINE Channel8 ByteUnit(__m256i counts, const Unit8Constants& k) {
    const __m256 count = _mm256_cvtepi32_ps(counts);
    return Channel8{F8(_mm256_mul_ps(count, k.scale)), F8(count), counts};
}

// Each 32-bit lane holds one 8-bit pixel, alpha in the lowest byte; lane k
// is pixel k.
VORLANT_KERNEL_INLINE Units8 UnitsOf(const Raw8& raw, const Unit8Constants& k) {
    const __m256i v = raw.lo;
    return Units8{ByteUnit(_mm256_and_si256(v, k.low_byte), k),
                  ByteUnit(_mm256_shuffle_epi8(v, k.red), k),
                  ByteUnit(_mm256_shuffle_epi8(v, k.green), k),
                  ByteUnit(_mm256_srli_epi32(v, 24), k)};
}

// True when all eight alphas are full scale, 255, whose fraction is exactly
// 1 (255 x (1/255) in single precision rounds to 1).
VORLANT_KERNEL_INLINE bool AllOpaque(const Raw8& raw, const Unit8Constants& k) {
    return _mm256_testc_si256(raw.lo, k.low_byte) != 0;
}

// Counts are saturated to [0, 255] by the packs (as a clamp would, for
// counts within +-32767, which every kernel's are). With keep_alpha the
// alpha bytes of kept are stored instead.
VORLANT_KERNEL_INLINE void StoreCounts(PF_Pixel8* p, const Counts8& c, bool keep_alpha,
                                       const Raw8& kept, const Unit8Constants& k) {
    const __m256i ar = _mm256_packus_epi32(c.alpha, c.red);    // a0-3 r0-3 | a4-7 r4-7
    const __m256i gb = _mm256_packus_epi32(c.green, c.blue);   // g0-3 b0-3 | g4-7 b4-7
    const __m256i argb = _mm256_packus_epi16(ar, gb);          // a0-3 r0-3 g0-3 b0-3 | a4-7 ...
    // Within each half, four bytes of each channel back to four pixels.
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                           0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m256i pixels = _mm256_shuffle_epi8(argb, order);
    if (keep_alpha) {
        pixels = _mm256_blendv_epi8(pixels, kept.lo, k.low_byte);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), pixels);
}

// Stores pixels as loaded (8-bit channels are always within full scale),
// with keep_alpha the alpha bytes of kept.
VORLANT_KERNEL_INLINE void StoreClamped(PF_Pixel8* p, const Raw8& pixels, bool keep_alpha,
                                        const Raw8& kept, const Unit8Constants& k) {
    const __m256i v = keep_alpha ? _mm256_blendv_epi8(pixels.lo, kept.lo, k.low_byte) : pixels.lo;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// 16-bit channels to fractions: the words, clamped to full scale (32768),
// are interleaved with the high word of 256.0f, which makes each lane the
// float 256 + c x 2^-15 exactly (its last place is 2^-15); less 256 that is
// c x 2^-15, the exact quotient c / 32768 the general kernels compute; times
// 32768 it is the count c, exactly.
struct Unit16Constants {
    __m256i full;
    __m256i high_256;  // 256.0f is 0x43800000
    __m256 offset;
    __m256 full_scale;
    __m256i group;  // within each half, pixels a r g b, a' r' g' b' to a a' r r' g g' b b'
    __m256i alpha_top_bit;  // bit 15 of every alpha word

    VORLANT_KERNEL_INLINE Unit16Constants()
        : full(_mm256_set1_epi16(static_cast<short>(PF_MAX_CHAN16))),
          high_256(_mm256_set1_epi16(0x4380)),
          offset(_mm256_set1_ps(256.0f)),
          full_scale(_mm256_set1_ps(static_cast<float>(PF_MAX_CHAN16))),
          group(_mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                 0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15)),
          alpha_top_bit(_mm256_set1_epi64x(0x8000)) {}
};

// A 16-bit pixel is four words, alpha, red, green, blue.
VORLANT_KERNEL_INLINE Raw8 LoadRaw(const PF_Pixel16* p) {
    const auto* q = reinterpret_cast<const __m256i*>(p);
    return Raw8{_mm256_loadu_si256(q), _mm256_loadu_si256(q + 1)};
}

VORLANT_KERNEL_INLINE Channel8 WordUnit(__m256i interleaved, __m256i whole,
                                        const Unit16Constants& k) {
    const __m256 unit = _mm256_sub_ps(_mm256_castsi256_ps(interleaved), k.offset);
    return Channel8{F8(unit), F8(_mm256_mul_ps(unit, k.full_scale)), whole};
}

// The lanes come out in the pixel order 0 1 4 5 | 2 3 6 7; StoreCounts
// undoes it.
VORLANT_KERNEL_INLINE Units8 UnitsOf(const Raw8& raw, const Unit16Constants& k) {
    const __m256i gl = _mm256_shuffle_epi8(_mm256_min_epu16(raw.lo, k.full), k.group);
    const __m256i gh = _mm256_shuffle_epi8(_mm256_min_epu16(raw.hi, k.full), k.group);
    const __m256i ar = _mm256_unpacklo_epi32(gl, gh);  // a0 a1 a4 a5 r0 r1 r4 r5 | a2 a3 a6 a7 ...
    const __m256i gb = _mm256_unpackhi_epi32(gl, gh);  // g0 g1 g4 g5 b0 b1 b4 b5 | ...
    const __m256i zero = _mm256_setzero_si256();
    return Units8{WordUnit(_mm256_unpacklo_epi16(ar, k.high_256), _mm256_unpacklo_epi16(ar, zero), k),
                  WordUnit(_mm256_unpackhi_epi16(ar, k.high_256), _mm256_unpackhi_epi16(ar, zero), k),
                  WordUnit(_mm256_unpacklo_epi16(gb, k.high_256), _mm256_unpacklo_epi16(gb, zero), k),
                  WordUnit(_mm256_unpackhi_epi16(gb, k.high_256), _mm256_unpackhi_epi16(gb, zero), k)};
}

// True when all eight alphas are full scale or above (32768 to 65535, the
// words with bit 15 set), which read as the fraction 1.
VORLANT_KERNEL_INLINE bool AllOpaque(const Raw8& raw, const Unit16Constants& k) {
    return (_mm256_testc_si256(raw.lo, k.alpha_top_bit) &
            _mm256_testc_si256(raw.hi, k.alpha_top_bit)) != 0;
}

// Stores eight 16-bit pixels (lo: pixels 0-3, hi: 4-7), with keep_alpha
// the alpha words of kept as they were loaded.
VORLANT_KERNEL_INLINE void StoreWords(PF_Pixel16* p, __m256i lo, __m256i hi, bool keep_alpha,
                                      const Raw8& kept) {
    if (keep_alpha) {
        lo = _mm256_blend_epi16(lo, kept.lo, 0x11);
        hi = _mm256_blend_epi16(hi, kept.hi, 0x11);
    }
    auto* q = reinterpret_cast<__m256i*>(p);
    _mm256_storeu_si256(q, lo);
    _mm256_storeu_si256(q + 1, hi);
}

// Counts saturate to [0, 65535] in the packs, then are clamped to full
// scale word by word. The lanes are in UnitsOf's order (0 1 4 5 | 2 3 6 7),
// which the unpacks put back into pixel order. With keep_alpha the alpha
// words of kept are stored instead, as they were loaded.
VORLANT_KERNEL_INLINE void StoreCounts(PF_Pixel16* p, const Counts8& c, bool keep_alpha,
                                       const Raw8& kept, const Unit16Constants& k) {
    const __m256i ar = _mm256_min_epu16(_mm256_packus_epi32(c.alpha, c.red), k.full);
    const __m256i gb = _mm256_min_epu16(_mm256_packus_epi32(c.green, c.blue), k.full);
    const __m256i ag = _mm256_unpacklo_epi16(ar, gb);
    const __m256i rb = _mm256_unpackhi_epi16(ar, gb);
    const __m256i lo = _mm256_unpacklo_epi16(ag, rb);  // pixels 0 1 | 2 3
    const __m256i hi = _mm256_unpackhi_epi16(ag, rb);  // pixels 4 5 | 6 7
    StoreWords(p, lo, hi, keep_alpha, kept);
}

// Stores pixels with every word clamped to full scale, with keep_alpha the
// alpha words of kept as they were loaded.
VORLANT_KERNEL_INLINE void StoreClamped(PF_Pixel16* p, const Raw8& pixels, bool keep_alpha,
                                        const Raw8& kept, const Unit16Constants& k) {
    const __m256i lo = _mm256_min_epu16(pixels.lo, k.full);
    const __m256i hi = _mm256_min_epu16(pixels.hi, k.full);
    StoreWords(p, lo, hi, keep_alpha, kept);
}

}  // namespace
}  // namespace refhost::pixels

#endif
