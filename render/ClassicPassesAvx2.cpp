// AVX2 row kernels of the Classic passes, eight pixels at a time, giving the
// bytes of the general kernels:
// - blend: the same single-precision steps per channel (integer difference
//   to float, times x, plus the input as float, truncated), no fused
//   multiply-add (this file is built with -ffp-contract=off, without FMA);
// - over and under: the alpha fade in the same single-precision steps, and
//   the integer over operator with its quotients computed exactly (see
//   Over8 and Over16).
// The pixels at the end of a row go through the general per-pixel steps.
#include "render/ClassicRows.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace classic {
namespace {

// Eight pixels as 32-bit channel counts, lane k holding pixel k.
struct Lanes {
    __m256i alpha;
    __m256i red;
    __m256i green;
    __m256i blue;
};

// Each 32-bit lane holds one 8-bit pixel, alpha in the lowest byte.
inline Lanes Load(const Pixel8* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i byte = _mm256_set1_epi32(0xFF);
    return Lanes{_mm256_and_si256(v, byte), _mm256_and_si256(_mm256_srli_epi32(v, 8), byte),
                 _mm256_and_si256(_mm256_srli_epi32(v, 16), byte), _mm256_srli_epi32(v, 24)};
}

// Counts must lie in [0, 255].
inline void Store(Pixel8* p, const Lanes& c) {
    const __m256i ar = _mm256_or_si256(c.alpha, _mm256_slli_epi32(c.red, 8));
    const __m256i gb = _mm256_or_si256(_mm256_slli_epi32(c.green, 16), _mm256_slli_epi32(c.blue, 24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_or_si256(ar, gb));
}

// A 16-bit pixel is two 32-bit words, alpha and red, then green and blue.
// The even and the odd words of two vectors of four pixels each give the
// lanes in the pixel order 0 1 4 5 2 3 6 7; Store undoes it.
inline Lanes Load(const Pixel16* p) {
    const auto* q = reinterpret_cast<const float*>(p);
    const __m256 lo = _mm256_loadu_ps(q);
    const __m256 hi = _mm256_loadu_ps(q + 8);
    const __m256i ar = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i gb = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256i word = _mm256_set1_epi32(0xFFFF);
    return Lanes{_mm256_and_si256(ar, word), _mm256_srli_epi32(ar, 16), _mm256_and_si256(gb, word),
                 _mm256_srli_epi32(gb, 16)};
}

// Counts must lie in [0, 65535].
inline void Store(Pixel16* p, const Lanes& c) {
    const __m256 ar = _mm256_castsi256_ps(_mm256_or_si256(c.alpha, _mm256_slli_epi32(c.red, 16)));
    const __m256 gb = _mm256_castsi256_ps(_mm256_or_si256(c.green, _mm256_slli_epi32(c.blue, 16)));
    auto* q = reinterpret_cast<float*>(p);
    _mm256_storeu_ps(q, _mm256_unpacklo_ps(ar, gb));
    _mm256_storeu_ps(q + 8, _mm256_unpackhi_ps(ar, gb));
}

inline __m256i Select(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }

inline Lanes Select(__m256i mask, const Lanes& a, const Lanes& b) {
    return Lanes{Select(mask, a.alpha, b.alpha), Select(mask, a.red, b.red),
                 Select(mask, a.green, b.green), Select(mask, a.blue, b.blue)};
}

inline __m256i Equal(__m256i a, int value) { return _mm256_cmpeq_epi32(a, _mm256_set1_epi32(value)); }

inline __m256i Mul(__m256i a, __m256i b) { return _mm256_mullo_epi32(a, b); }

// Asks for the input and accumulation bytes a little ahead of the blend's
// reads: the blend does so little per byte that without it the loads wait
// on memory (prefetches never fault, past the end of a row included).
constexpr std::ptrdiff_t kPrefetchBytes = 2048;

inline void PrefetchAhead(const void* in, const void* acc) {
    _mm_prefetch(static_cast<const char*>(in) + kPrefetchBytes, _MM_HINT_T0);
    _mm_prefetch(static_cast<const char*>(acc) + kPrefetchBytes, _MM_HINT_T0);
}

// trunc(float(i) + float(a - i) * x) per channel, as BlendChannel.
inline __m256i BlendLanes(__m256i in, __m256i acc, __m256 x) {
    const __m256 difference = _mm256_cvtepi32_ps(_mm256_sub_epi32(acc, in));
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(difference, x), _mm256_cvtepi32_ps(in)));
}

// Channel values are taken one after the other: a pixel's channels need no
// separating for the blend. Unpacking with zeros widens them within each
// 16-byte half, and the saturating packs (which leave values in range as
// they are) narrow them back into the same places.
void BlendRow8(const Pixel8* in, Pixel8* acc, Pixel8* out, std::ptrdiff_t width, float x) {
    const __m256 vx = _mm256_set1_ps(x);
    const __m256i zero = _mm256_setzero_si256();
    std::ptrdiff_t c = 0;
    for (; width - c >= 8; c += 8) {
        PrefetchAhead(in + c, acc + c);
        const __m256i vi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + c));
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + c));
        const __m256i i_lo = _mm256_unpacklo_epi8(vi, zero);
        const __m256i i_hi = _mm256_unpackhi_epi8(vi, zero);
        const __m256i a_lo = _mm256_unpacklo_epi8(va, zero);
        const __m256i a_hi = _mm256_unpackhi_epi8(va, zero);
        const __m256i q0 = BlendLanes(_mm256_unpacklo_epi16(i_lo, zero), _mm256_unpacklo_epi16(a_lo, zero), vx);
        const __m256i q1 = BlendLanes(_mm256_unpackhi_epi16(i_lo, zero), _mm256_unpackhi_epi16(a_lo, zero), vx);
        const __m256i q2 = BlendLanes(_mm256_unpacklo_epi16(i_hi, zero), _mm256_unpacklo_epi16(a_hi, zero), vx);
        const __m256i q3 = BlendLanes(_mm256_unpackhi_epi16(i_hi, zero), _mm256_unpackhi_epi16(a_hi, zero), vx);
        const __m256i bytes =
            _mm256_packus_epi16(_mm256_packus_epi32(q0, q1), _mm256_packus_epi32(q2, q3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + c), bytes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), bytes);
    }
    for (; c < width; ++c) BlendPixel(in, acc, out, c, x);
}

void BlendRow16(const Pixel16* in, Pixel16* acc, Pixel16* out, std::ptrdiff_t width, float x) {
    const __m256 vx = _mm256_set1_ps(x);
    const __m256i zero = _mm256_setzero_si256();
    std::ptrdiff_t c = 0;
    for (; width - c >= 4; c += 4) {
        PrefetchAhead(in + c, acc + c);
        const __m256i vi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + c));
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(acc + c));
        const __m256i lo =
            BlendLanes(_mm256_unpacklo_epi16(vi, zero), _mm256_unpacklo_epi16(va, zero), vx);
        const __m256i hi =
            BlendLanes(_mm256_unpackhi_epi16(vi, zero), _mm256_unpackhi_epi16(va, zero), vx);
        const __m256i words = _mm256_packus_epi32(lo, hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(acc + c), words);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), words);
    }
    for (; c < width; ++c) BlendPixel(in, acc, out, c, x);
}

// FadeAlpha on eight alphas: float(alpha) * x, then 0 at or below 0, full
// scale at or above it, else truncated. max/min keep v where it lies strictly
// inside and give the bound otherwise (x is never NaN here).
inline __m256i Fade(__m256i alpha, __m256 x, float full) {
    const __m256 v = _mm256_mul_ps(_mm256_cvtepi32_ps(alpha), x);
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()),
                                             _mm256_set1_ps(full)));
}

// floor(n / d) for 0 <= n < 2^24 and 1 <= d <= 65025 with n / d <= 255, by
// one single-precision division. Both operands are exact in float. A
// quotient strictly between k - 1 and k lies at most k - 1/d <= k - 1/65025,
// below the float just under k (k - 2^-16 at most, for k <= 255), so the
// rounded quotient stays under k and truncates to k - 1; an integer quotient
// is exact.
inline __m256i Quotient8(__m256i n, __m256i d) {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
}

// OverPixel8 on eight pixels: the weighted mean everywhere, then the three
// cases that take a whole pixel, in the same order of precedence.
inline Lanes Over8(const Lanes& top, const Lanes& bottom) {
    const __m256i full = _mm256_set1_epi32(PF_MAX_CHAN8);
    const __m256i at = top.alpha;
    const __m256i ab = bottom.alpha;
    const __m256i wt = Mul(at, full);
    const __m256i wb = Mul(ab, _mm256_sub_epi32(full, at));
    // 0 only where both alphas are 0, where a case below takes the pixel.
    const __m256i sum = _mm256_max_epi32(_mm256_add_epi32(wt, wb), _mm256_set1_epi32(1));
    const auto mix = [&](__m256i t, __m256i b) {
        return Quotient8(_mm256_add_epi32(Mul(t, wt), Mul(b, wb)), sum);
    };
    const Lanes mean{_mm256_sub_epi32(_mm256_add_epi32(at, ab), Quotient8(Mul(at, ab), full)),
                     mix(top.red, bottom.red), mix(top.green, bottom.green),
                     mix(top.blue, bottom.blue)};
    const Lanes upper = Select(Equal(at, 0), bottom, mean);
    return Select(_mm256_or_si256(Equal(ab, 0), Equal(at, PF_MAX_CHAN8)), top, upper);
}

// floor(n / d) for 0 <= n < 2^31 and 1 <= d < 2^16, exactly: a
// single-precision estimate (n rounded to 24 bits, quotient at most 32768,
// so off by well under 1), truncated, then corrected by one step up or down
// from the exact integer remainder n - q * d.
inline __m256i Quotient16(__m256i n, __m256i d) {
    __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
    const __m256i r = _mm256_sub_epi32(n, Mul(q, d));
    q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), r));  // r < 0: q - 1
    const __m256i over = _mm256_cmpgt_epi32(r, _mm256_sub_epi32(d, _mm256_set1_epi32(1)));
    return _mm256_sub_epi32(q, over);  // r >= d: q + 1
}

// OverPixel16 on eight pixels whose channels are all within full scale
// (then no step wraps: every product is at most 2^30 and every sum below
// 2^31).
inline Lanes Over16(const Lanes& top, const Lanes& bottom) {
    const __m256i at = top.alpha;
    const __m256i ab = bottom.alpha;
    const __m256i wb =
        _mm256_srli_epi32(Mul(_mm256_sub_epi32(_mm256_set1_epi32(PF_MAX_CHAN16), at), ab), 15);
    // 0 only where both alphas are 0, where a case below takes the pixel.
    const __m256i sum = _mm256_max_epi32(_mm256_add_epi32(at, wb), _mm256_set1_epi32(1));
    const auto mix = [&](__m256i t, __m256i b) {
        return Quotient16(_mm256_add_epi32(Mul(t, at), Mul(b, wb)), sum);
    };
    const Lanes mean{
        _mm256_sub_epi32(_mm256_add_epi32(at, ab), _mm256_srli_epi32(Mul(at, ab), 15)),
        mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue)};
    const Lanes upper = Select(Equal(at, 0), bottom, mean);
    return Select(Equal(ab, 0), top, upper);
}

// True when any channel of the eight pixels lies above 32768.
inline bool AboveFullScale(const Lanes& p) {
    const __m256i highest =
        _mm256_max_epi32(_mm256_max_epi32(p.alpha, p.red), _mm256_max_epi32(p.green, p.blue));
    return _mm256_movemask_epi8(_mm256_cmpgt_epi32(highest, _mm256_set1_epi32(PF_MAX_CHAN16))) != 0;
}

template <typename Pixel, Pass kPass>
void OverRow(const Pixel* in, Pixel* acc, Pixel* out, std::ptrdiff_t width, float x) {
    constexpr bool kDeep = PixelTraits<Pixel>::kDeep;
    constexpr float kFull = static_cast<float>(PixelTraits<Pixel>::kFullScale);
    const __m256 vx = _mm256_set1_ps(x);
    std::ptrdiff_t c = 0;
    for (; width - c >= 8; c += 8) {
        const Lanes input = Load(in + c);
        Lanes faded = Load(acc + c);
        if constexpr (kDeep) {
            // Channels above full scale wrap in the general formula; such
            // pixels, which well-formed worlds never hold, take the general
            // steps.
            if (AboveFullScale(input) || AboveFullScale(faded)) {
                for (std::ptrdiff_t k = c; k < c + 8; ++k) OverStep<Pixel, kPass>(in, acc, out, k, x);
                continue;
            }
        }
        faded.alpha = Fade(faded.alpha, vx, kFull);
        const Lanes& top = kPass == kOver ? input : faded;
        const Lanes& bottom = kPass == kOver ? faded : input;
        const Lanes result = kDeep ? Over16(top, bottom) : Over8(top, bottom);
        Store(acc + c, result);
        Store(out + c, result);
    }
    for (; c < width; ++c) OverStep<Pixel, kPass>(in, acc, out, c, x);
}

constexpr RowKernel kAvx2[kPassCount] = {
    {&BlendRow8, &BlendRow16},
    {&OverRow<Pixel8, kOver>, &OverRow<Pixel16, kOver>},
    {&OverRow<Pixel8, kUnder>, &OverRow<Pixel16, kUnder>},
};

}  // namespace
}  // namespace classic

#pragma GCC pop_options

namespace classic {
const RowKernel* Avx2Rows() { return kAvx2; }
}  // namespace classic

#else

namespace classic {
const RowKernel* Avx2Rows() { return nullptr; }
}  // namespace classic

#endif
