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

// 8-bit channels, sixteen at a time in 16-bit lanes. With d = b - a, the
// change is sign(d) x ((|d| x r) >> 16): |d| x r takes 24 bits, and the
// unsigned multiply-high gives its top 16 exactly. Unpacking with zeros
// widens the channels within each 16-byte half, and the saturating pack
// (which leaves the results, all within 0-255, as they are) narrows them
// back into the same places. The ratio 65536 gives b itself.
void Avx2Row8(PF_Pixel8* dst, const PF_Pixel8* a, const PF_Pixel8* b, A_long width,
              std::uint32_t ratio) {
    if (ratio >= 65536u) {
        if (dst != b) std::memmove(dst, b, static_cast<std::size_t>(width) * sizeof(PF_Pixel8));
        return;
    }
    const __m256i r = _mm256_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(ratio)));
    const __m256i zero = _mm256_setzero_si256();
    const auto mix = [&](__m256i from_a, __m256i to_b) {
        const __m256i d = _mm256_sub_epi16(to_b, from_a);
        const __m256i step = _mm256_mulhi_epu16(_mm256_abs_epi16(d), r);
        return _mm256_add_epi16(from_a, _mm256_sign_epi16(step, d));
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
// The change is sign(d) x ((|d| x r) >> 16) with d = b - a: |d| x r is at
// most 32768 x 65536 = 2^31, which the low 32 bits of the product hold as an
// unsigned value, and the logical shift takes its top bits.
void Avx2Row16(PF_Pixel16* dst, const PF_Pixel16* a, const PF_Pixel16* b, A_long width,
               std::uint32_t ratio) {
    const __m256i r = _mm256_set1_epi32(static_cast<int>(ratio));
    const __m256i full = _mm256_set1_epi16(static_cast<short>(PF_MAX_CHAN16));
    const __m256i zero = _mm256_setzero_si256();
    const auto mix = [&](__m256i from_a, __m256i to_b) {
        const __m256i d = _mm256_sub_epi32(to_b, from_a);
        const __m256i step = _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_abs_epi32(d), r), 16);
        return _mm256_add_epi32(from_a, _mm256_sign_epi32(step, d));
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
