// The AVX2 kernels of blend: the exact result of MixChannel with one
// multiplication a channel, 8-bit channels in 16-bit lanes and 16-bit ones
// in 32-bit lanes; the pixels at the end of a row go through MixChannel
// itself.
#include "refhost/pixels/BlendKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "refhost/pixels/Depth.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace refhost::pixels {
namespace {

// Asks for both sources' bytes a little ahead of the reads: the blend does so
// little per byte that without it the loads wait on memory (prefetches never
// fault, past the end of a row included).
constexpr std::ptrdiff_t kPrefetchBytes = 2048;

inline void PrefetchAhead(const void* a, const void* b) {
    _mm_prefetch(static_cast<const char*>(a) + kPrefetchBytes, _MM_HINT_T0);
    _mm_prefetch(static_cast<const char*>(b) + kPrefetchBytes, _MM_HINT_T0);
}

template <typename Depth>
void TailPixels(typename Depth::Pixel* dst, const typename Depth::Pixel* a,
                const typename Depth::Pixel* b, A_long first, A_long width, std::uint32_t ratio) {
    using Channel = typename Depth::Channel;
    constexpr auto mix = MixChannel<Channel, Depth::kFull>;
    for (A_long i = first; i < width; ++i) {
        const typename Depth::Pixel p = a[i];
        const typename Depth::Pixel q = b[i];
        dst[i] = typename Depth::Pixel{mix(p.alpha, q.alpha, ratio), mix(p.red, q.red, ratio),
                                       mix(p.green, q.green, ratio), mix(p.blue, q.blue, ratio)};
    }
}

// 8-bit channels, sixteen at a time in 16-bit lanes. With d = b - a,
//   (a x (65536 - r) + b x r + 32768) >> 16 = a + ((d x r + 32768) >> 16),
// as a x 65536 is a whole multiple of 65536 and leaves the rounding alone.
// d x r takes 25 bits. Its high 16 bits are the signed multiply-high of d
// and r, plus d where r >= 32768 (which the multiply reads as r - 65536),
// and the 32768 carries into them exactly when its low 16 bits reach 32768.
// a + d being b, the high ratios start from b. Unpacking with zeros widens
// the channels within each 16-byte half, and the saturating pack (which
// leaves the results, all within 0-255, as they are) narrows them back into
// the same places. The ratio 65536 gives b itself.
void Avx2Row8(PF_Pixel8* dst, const PF_Pixel8* a, const PF_Pixel8* b, A_long width,
              std::uint32_t ratio) {
    if (ratio >= 65536u) {
        if (dst != b) std::memmove(dst, b, static_cast<std::size_t>(width) * sizeof(PF_Pixel8));
        return;
    }
    const __m256i r = _mm256_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(ratio)));
    const bool from_b = ratio >= 32768u;
    const __m256i zero = _mm256_setzero_si256();
    const auto mix = [&](__m256i from_a, __m256i to_b) {
        const __m256i d = _mm256_sub_epi16(to_b, from_a);
        const __m256i high = _mm256_mulhi_epi16(d, r);
        const __m256i carry = _mm256_srli_epi16(_mm256_mullo_epi16(d, r), 15);
        return _mm256_add_epi16(_mm256_add_epi16(from_b ? to_b : from_a, high), carry);
    };
    A_long i = 0;
    for (; width - i >= 8; i += 8) {
        PrefetchAhead(a + i, b + i);
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i lo = mix(_mm256_unpacklo_epi8(va, zero), _mm256_unpacklo_epi8(vb, zero));
        const __m256i hi = mix(_mm256_unpackhi_epi8(va, zero), _mm256_unpackhi_epi8(vb, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
    }
    TailPixels<Depth8>(dst, a, b, i, width, ratio);
}

// 16-bit channels, eight at a time in 32-bit lanes, read as at most 32768.
// From the nearer end: below a ratio of 32768, a + ((d x r + 32768) >> 16)
// with d = b - a; from 32768 on, b + ((-d x (65536 - r) + 32768) >> 16),
// the same sum (a x (65536 - r) + b x r = b x 65536 - d x (65536 - r)).
// Either product is at most 2^30 in size, so one multiplication a channel
// suffices and nothing wraps; the arithmetic shift rounds down as the
// formula's does.
void Avx2Row16(PF_Pixel16* dst, const PF_Pixel16* a, const PF_Pixel16* b, A_long width,
               std::uint32_t ratio) {
    const bool from_b = ratio >= 32768u;
    const __m256i weight = _mm256_set1_epi32(static_cast<int>(from_b ? 65536u - ratio : ratio));
    const __m256i half = _mm256_set1_epi32(32768);
    const __m256i full = _mm256_set1_epi16(static_cast<short>(PF_MAX_CHAN16));
    const __m256i zero = _mm256_setzero_si256();
    const auto mix = [&](__m256i from_a, __m256i to_b) {
        const __m256i base = from_b ? to_b : from_a;
        const __m256i d = from_b ? _mm256_sub_epi32(from_a, to_b) : _mm256_sub_epi32(to_b, from_a);
        const __m256i step = _mm256_mullo_epi32(d, weight);
        return _mm256_add_epi32(base, _mm256_srai_epi32(_mm256_add_epi32(step, half), 16));
    };
    A_long i = 0;
    for (; width - i >= 4; i += 4) {
        PrefetchAhead(a + i, b + i);
        const __m256i va = _mm256_min_epu16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)), full);
        const __m256i vb = _mm256_min_epu16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), full);
        const __m256i lo = mix(_mm256_unpacklo_epi16(va, zero), _mm256_unpacklo_epi16(vb, zero));
        const __m256i hi = mix(_mm256_unpackhi_epi16(va, zero), _mm256_unpackhi_epi16(vb, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi32(lo, hi));
    }
    TailPixels<Depth16>(dst, a, b, i, width, ratio);
}

constexpr BlendKernel kAvx2{&Avx2Row8, &Avx2Row16};

}  // namespace
}  // namespace refhost::pixels

#pragma GCC pop_options

namespace refhost::pixels {
const BlendKernel* Avx2BlendKernel() { return &kAvx2; }
}  // namespace refhost::pixels

#else

namespace refhost::pixels {
const BlendKernel* Avx2BlendKernel() { return nullptr; }
}  // namespace refhost::pixels

#endif
