// The AVX2 kernels of blend: eight pixels (32 channels) at a time in 32-bit
// integer lanes, the exact formula of MixChannel; the pixels at the end of a
// row go through MixChannel itself.
#include "refhost/pixels/BlendKernels.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstdint>

#include "refhost/pixels/Depth.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace refhost::pixels {
namespace {

// (a x wa + b x wb + 32768) >> 16 on eight channels; wa + wb = 65536.
inline __m256i Mix(__m256i a, __m256i b, __m256i wa, __m256i wb) {
    const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi32(a, wa), _mm256_mullo_epi32(b, wb));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(32768)), 16);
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

void Avx2Row8(PF_Pixel8* dst, const PF_Pixel8* a, const PF_Pixel8* b, A_long width,
              std::uint32_t ratio) {
    const __m256i wb = _mm256_set1_epi32(static_cast<int>(ratio));
    const __m256i wa = _mm256_set1_epi32(static_cast<int>(65536u - ratio));
    A_long i = 0;
    for (; width - i >= 8; i += 8) {
        const auto* pa = reinterpret_cast<const std::uint8_t*>(a + i);
        const auto* pb = reinterpret_cast<const std::uint8_t*>(b + i);
        __m256i mixed[4];
        for (int k = 0; k < 4; ++k) {
            const __m256i ca =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pa + 8 * k)));
            const __m256i cb =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pb + 8 * k)));
            mixed[k] = Mix(ca, cb, wa, wb);
        }
        // 32-bit lanes to bytes; the packs work within 16-byte halves, the
        // permutation puts the four-byte groups back in order.
        const __m256i words01 = _mm256_packus_epi32(mixed[0], mixed[1]);
        const __m256i words23 = _mm256_packus_epi32(mixed[2], mixed[3]);
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(words01, words23), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), bytes);
    }
    TailPixels<Depth8>(dst, a, b, i, width, ratio);
}

void Avx2Row16(PF_Pixel16* dst, const PF_Pixel16* a, const PF_Pixel16* b, A_long width,
               std::uint32_t ratio) {
    const __m256i wb = _mm256_set1_epi32(static_cast<int>(ratio));
    const __m256i wa = _mm256_set1_epi32(static_cast<int>(65536u - ratio));
    const __m256i full = _mm256_set1_epi32(PF_MAX_CHAN16);
    A_long i = 0;
    for (; width - i >= 4; i += 4) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        __m256i mixed[2];
        for (int k = 0; k < 2; ++k) {
            const __m128i ha = k == 0 ? _mm256_castsi256_si128(va) : _mm256_extracti128_si256(va, 1);
            const __m128i hb = k == 0 ? _mm256_castsi256_si128(vb) : _mm256_extracti128_si256(vb, 1);
            const __m256i ca = _mm256_min_epi32(_mm256_cvtepu16_epi32(ha), full);
            const __m256i cb = _mm256_min_epi32(_mm256_cvtepu16_epi32(hb), full);
            mixed[k] = Mix(ca, cb, wa, wb);
        }
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(mixed[0], mixed[1]),
                                                       0xD8);  // quarters 0 2 1 3
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), words);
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
