// AVX-512 building blocks of the widest vector kernels: F16, sixteen
// floats that follow the lane semantics of BlendFunctions.h exactly (so the
// kernels give the bytes of the general ones), loads of sixteen pixels of
// either depth as vectors of fractions of full scale and of counts, one pair
// per channel, and stores of sixteen pixels from four vectors of channel
// counts. They are Avx2Lanes.h on registers twice as wide: every shuffle
// and pack works within 128-bit lanes, as there, so the pixels take the
// same places in each quarter as they do in each half of an AVX2 register.
//
// For files compiled for AVX-512 (F, BW, DQ, VL) and FMA only: include it
// after every other header (and <immintrin.h>) and after the matching
// `#pragma GCC target`. Everything is in an unnamed namespace, so no
// AVX-512 code can be merged into code that runs on other processors.
#ifndef VORLANT_REFHOST_PIXELS_AVX512_LANES_H
#define VORLANT_REFHOST_PIXELS_AVX512_LANES_H

#include <immintrin.h>

#include <cstdint>

#include "host/PF_World.h"
#include "refhost/pixels/BlendFunctions.h"

namespace refhost::pixels {
namespace {

// Sixteen float lanes, and a mask of sixteen lanes from a comparison.
struct F16 {
    __m512 v;
    F16() = default;
    F16(float s) : v(_mm512_set1_ps(s)) {}  // broadcasts, as a float does in an expression
    explicit F16(__m512 x) : v(x) {}
};

struct M16 {
    __mmask16 m;
};

VORLANT_KERNEL_INLINE F16 operator+(F16 a, F16 b) { return F16(_mm512_add_ps(a.v, b.v)); }
VORLANT_KERNEL_INLINE F16 operator-(F16 a, F16 b) { return F16(_mm512_sub_ps(a.v, b.v)); }
VORLANT_KERNEL_INLINE F16 operator*(F16 a, F16 b) { return F16(_mm512_mul_ps(a.v, b.v)); }
VORLANT_KERNEL_INLINE F16 operator/(F16 a, F16 b) { return F16(_mm512_div_ps(a.v, b.v)); }
// Ordered comparisons: false where either side is NaN, as for float.
VORLANT_KERNEL_INLINE M16 operator<(F16 a, F16 b) {
    return M16{_mm512_cmp_ps_mask(a.v, b.v, _CMP_LT_OQ)};
}
VORLANT_KERNEL_INLINE M16 operator<=(F16 a, F16 b) {
    return M16{_mm512_cmp_ps_mask(a.v, b.v, _CMP_LE_OQ)};
}
VORLANT_KERNEL_INLINE M16 operator>(F16 a, F16 b) {
    return M16{_mm512_cmp_ps_mask(a.v, b.v, _CMP_GT_OQ)};
}

VORLANT_KERNEL_INLINE F16 Select(M16 mask, F16 a, F16 b) {
    return F16(_mm512_mask_blend_ps(mask.m, b.v, a.v));
}
VORLANT_KERNEL_INLINE M16 Or(M16 a, M16 b) {
    return M16{static_cast<__mmask16>(a.m | b.m)};
}
// min_ps(x, y) is x < y ? x : y and max_ps(x, y) is x > y ? x : y, lane by
// lane: with the arguments swapped they are exactly the float Min and Max.
VORLANT_KERNEL_INLINE F16 Min(F16 a, F16 b) { return F16(_mm512_min_ps(b.v, a.v)); }
VORLANT_KERNEL_INLINE F16 Max(F16 a, F16 b) { return F16(_mm512_max_ps(b.v, a.v)); }
VORLANT_KERNEL_INLINE F16 Clamp(F16 v, F16 lo, F16 hi) { return Min(Max(v, lo), hi); }
VORLANT_KERNEL_INLINE F16 Sqrt(F16 v) { return F16(_mm512_sqrt_ps(v.v)); }
VORLANT_KERNEL_INLINE F16 Abs(F16 v) { return F16(_mm512_abs_ps(v.v)); }
VORLANT_KERNEL_INLINE F16 Trunc(F16 v) {
    return F16(_mm512_roundscale_ps(v.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
}
VORLANT_KERNEL_INLINE F16 MulAdd(F16 a, F16 b, F16 c) { return F16(_mm512_fmadd_ps(a.v, b.v, c.v)); }
VORLANT_KERNEL_INLINE F16 NegMulAdd(F16 a, F16 b, F16 c) {
    return F16(_mm512_fnmadd_ps(a.v, b.v, c.v));
}

// Truncation toward zero, like a cast to an integer type.
VORLANT_KERNEL_INLINE __m512i Truncate(F16 v) { return _mm512_cvttps_epi32(v.v); }

// The integers dest plus v truncated toward zero, as the scalar kernels add
// a count and a truncated change.
VORLANT_KERNEL_INLINE __m512i Moved(__m512i dest, F16 v) {
    return _mm512_add_epi32(dest, Truncate(v));
}

// Sixteen pixels as loaded: one vector of 8-bit pixels (lo; hi unused), or
// two of 16-bit ones (pixels 0-7 in lo, 8-15 in hi).
struct Raw16 {
    __m512i lo;
    __m512i hi;
};

// One channel of sixteen pixels as a fraction of full scale and as a count,
// in float and in 32-bit integers.
struct Channel16 {
    F16 unit;
    F16 count;
    __m512i whole;
};

struct Units16 {
    Channel16 alpha;
    Channel16 red;
    Channel16 green;
    Channel16 blue;
};

// Sixteen pixels of channel counts, one vector per channel.
struct Counts16 {
    __m512i alpha;
    __m512i red;
    __m512i green;
    __m512i blue;
};

// The alpha bytes of sixteen 8-bit pixels (the lowest of every four), and
// the alpha words of eight 16-bit ones (the lowest of every four).
constexpr __mmask64 kAlphaBytes = 0x1111111111111111ull;
constexpr __mmask32 kAlphaWords = 0x11111111u;

// 8-bit channels to counts (each converted to float) and fractions (the
// count times 1/255 in single precision), as the general kernels do.
struct Unit8Constants16 {
    __m512i low_byte;
    __m512i red;  // the byte shuffles of red and green to the low byte of each lane
    __m512i green;
    __m512 scale;

    VORLANT_KERNEL_INLINE Unit8Constants16()
        : low_byte(_mm512_set1_epi32(0xFF)),
          red(_mm512_broadcast_i32x4(
              _mm_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1))),
          green(_mm512_broadcast_i32x4(
              _mm_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1))),
          scale(_mm512_set1_ps(1.0f / 255.0f)) {}
};

VORLANT_KERNEL_INLINE Raw16 LoadRaw(const PF_Pixel8* p) {
    const __m512i v = _mm512_loadu_si512(p);
    return Raw16{v, v};
}

VORLANT_KERNEL_INLINE Channel16 ByteUnit(__m512i counts, const Unit8Constants16& k) {
    const __m512 count = _mm512_cvtepi32_ps(counts);
    return Channel16{F16(_mm512_mul_ps(count, k.scale)), F16(count), counts};
}

// Each 32-bit lane holds one 8-bit pixel, alpha in the lowest byte; lane k
// is pixel k.
VORLANT_KERNEL_INLINE Units16 UnitsOf(const Raw16& raw, const Unit8Constants16& k) {
    const __m512i v = raw.lo;
    return Units16{ByteUnit(_mm512_and_si512(v, k.low_byte), k),
                   ByteUnit(_mm512_shuffle_epi8(v, k.red), k),
                   ByteUnit(_mm512_shuffle_epi8(v, k.green), k),
                   ByteUnit(_mm512_srli_epi32(v, 24), k)};
}

// True when all sixteen alphas are full scale, 255, whose fraction is
// exactly 1.
VORLANT_KERNEL_INLINE bool AllOpaque(const Raw16& raw, const Unit8Constants16&) {
    return _mm512_mask_cmpneq_epi8_mask(kAlphaBytes, raw.lo, _mm512_set1_epi8(-1)) == 0;
}

// Counts are saturated to [0, 255] by the packs (as a clamp would, for
// counts within +-32767, which every kernel's are). With keep_alpha the
// alpha bytes of kept are stored instead.
VORLANT_KERNEL_INLINE void StoreCounts(PF_Pixel8* p, const Counts16& c, bool keep_alpha,
                                       const Raw16& kept, const Unit8Constants16&) {
    const __m512i ar = _mm512_packus_epi32(c.alpha, c.red);  // a0-3 r0-3 | a4-7 r4-7 | ...
    const __m512i gb = _mm512_packus_epi32(c.green, c.blue);
    const __m512i argb = _mm512_packus_epi16(ar, gb);  // a0-3 r0-3 g0-3 b0-3 | a4-7 ...
    // Within each quarter, four bytes of each channel back to four pixels.
    const __m512i order = _mm512_broadcast_i32x4(
        _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    __m512i pixels = _mm512_shuffle_epi8(argb, order);
    if (keep_alpha) {
        pixels = _mm512_mask_blend_epi8(kAlphaBytes, pixels, kept.lo);
    }
    _mm512_storeu_si512(p, pixels);
}

// Stores pixels as loaded (8-bit channels are always within full scale),
// with keep_alpha the alpha bytes of kept.
VORLANT_KERNEL_INLINE void StoreClamped(PF_Pixel8* p, const Raw16& pixels, bool keep_alpha,
                                        const Raw16& kept, const Unit8Constants16&) {
    const __m512i v =
        keep_alpha ? _mm512_mask_blend_epi8(kAlphaBytes, pixels.lo, kept.lo) : pixels.lo;
    _mm512_storeu_si512(p, v);
}

// 16-bit channels to fractions, as in Avx2Lanes.h: the words, clamped to
// full scale (32768), are interleaved with the high word of 256.0f, which
// makes each lane the float 256 + c x 2^-15 exactly; less 256 that is
// c / 32768, times 32768 the count c, exactly.
struct Unit16Constants16 {
    __m512i full;
    __m512i high_256;  // 256.0f is 0x43800000
    __m512 offset;
    __m512 full_scale;
    __m512i group;  // within each quarter, pixels a r g b, a' r' g' b' to a a' r r' g g' b b'
    __m512i alpha_top_bit;  // bit 15 of every alpha word

    VORLANT_KERNEL_INLINE Unit16Constants16()
        : full(_mm512_set1_epi16(static_cast<short>(PF_MAX_CHAN16))),
          high_256(_mm512_set1_epi16(0x4380)),
          offset(_mm512_set1_ps(256.0f)),
          full_scale(_mm512_set1_ps(static_cast<float>(PF_MAX_CHAN16))),
          group(_mm512_broadcast_i32x4(
              _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15))),
          alpha_top_bit(_mm512_set1_epi64(0x8000)) {}
};

// A 16-bit pixel is four words, alpha, red, green, blue.
VORLANT_KERNEL_INLINE Raw16 LoadRaw(const PF_Pixel16* p) {
    const auto* q = reinterpret_cast<const __m512i*>(p);
    return Raw16{_mm512_loadu_si512(q), _mm512_loadu_si512(q + 1)};
}

VORLANT_KERNEL_INLINE Channel16 WordUnit(__m512i interleaved, __m512i whole,
                                         const Unit16Constants16& k) {
    const __m512 unit = _mm512_sub_ps(_mm512_castsi512_ps(interleaved), k.offset);
    return Channel16{F16(unit), F16(_mm512_mul_ps(unit, k.full_scale)), whole};
}

// Quarter j of the lanes holds pixels 2j, 2j + 1, 2j + 8 and 2j + 9;
// StoreCounts undoes it.
VORLANT_KERNEL_INLINE Units16 UnitsOf(const Raw16& raw, const Unit16Constants16& k) {
    const __m512i gl = _mm512_shuffle_epi8(_mm512_min_epu16(raw.lo, k.full), k.group);
    const __m512i gh = _mm512_shuffle_epi8(_mm512_min_epu16(raw.hi, k.full), k.group);
    const __m512i ar = _mm512_unpacklo_epi32(gl, gh);
    const __m512i gb = _mm512_unpackhi_epi32(gl, gh);
    const __m512i zero = _mm512_setzero_si512();
    return Units16{
        WordUnit(_mm512_unpacklo_epi16(ar, k.high_256), _mm512_unpacklo_epi16(ar, zero), k),
        WordUnit(_mm512_unpackhi_epi16(ar, k.high_256), _mm512_unpackhi_epi16(ar, zero), k),
        WordUnit(_mm512_unpacklo_epi16(gb, k.high_256), _mm512_unpacklo_epi16(gb, zero), k),
        WordUnit(_mm512_unpackhi_epi16(gb, k.high_256), _mm512_unpackhi_epi16(gb, zero), k)};
}

// True when all sixteen alphas are full scale or above (32768 to 65535, the
// words with bit 15 set), which read as the fraction 1.
VORLANT_KERNEL_INLINE bool AllOpaque(const Raw16& raw, const Unit16Constants16& k) {
    const __m512i both = _mm512_and_si512(raw.lo, raw.hi);
    return _mm512_mask_testn_epi64_mask(0xFF, both, k.alpha_top_bit) == 0;
}

// Stores sixteen 16-bit pixels (lo: pixels 0-7, hi: 8-15), with keep_alpha
// the alpha words of kept as they were loaded.
VORLANT_KERNEL_INLINE void StoreWords(PF_Pixel16* p, __m512i lo, __m512i hi, bool keep_alpha,
                                      const Raw16& kept) {
    if (keep_alpha) {
        lo = _mm512_mask_blend_epi16(kAlphaWords, lo, kept.lo);
        hi = _mm512_mask_blend_epi16(kAlphaWords, hi, kept.hi);
    }
    auto* q = reinterpret_cast<__m512i*>(p);
    _mm512_storeu_si512(q, lo);
    _mm512_storeu_si512(q + 1, hi);
}

// Counts saturate to [0, 65535] in the packs, then are clamped to full
// scale word by word; the unpacks put the lanes back into pixel order.
VORLANT_KERNEL_INLINE void StoreCounts(PF_Pixel16* p, const Counts16& c, bool keep_alpha,
                                       const Raw16& kept, const Unit16Constants16& k) {
    const __m512i ar = _mm512_min_epu16(_mm512_packus_epi32(c.alpha, c.red), k.full);
    const __m512i gb = _mm512_min_epu16(_mm512_packus_epi32(c.green, c.blue), k.full);
    const __m512i ag = _mm512_unpacklo_epi16(ar, gb);
    const __m512i rb = _mm512_unpackhi_epi16(ar, gb);
    const __m512i lo = _mm512_unpacklo_epi16(ag, rb);  // pixels 0 1 | 2 3 | 4 5 | 6 7
    const __m512i hi = _mm512_unpackhi_epi16(ag, rb);  // pixels 8 9 | ...
    StoreWords(p, lo, hi, keep_alpha, kept);
}

// Stores pixels with every word clamped to full scale, with keep_alpha the
// alpha words of kept as they were loaded.
VORLANT_KERNEL_INLINE void StoreClamped(PF_Pixel16* p, const Raw16& pixels, bool keep_alpha,
                                        const Raw16& kept, const Unit16Constants16& k) {
    StoreWords(p, _mm512_min_epu16(pixels.lo, k.full), _mm512_min_epu16(pixels.hi, k.full),
               keep_alpha, kept);
}

}  // namespace
}  // namespace refhost::pixels

#endif
