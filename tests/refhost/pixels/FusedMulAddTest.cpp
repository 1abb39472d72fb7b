// The general kernels' fused multiply-add against the processor's FMA
// instruction, bit for bit: random operands across a wide range of
// exponents, sums that cancel the product, and exact results.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "refhost/pixels/FusedMulAdd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {

__attribute__((target("fma"))) float HardwareFma(float a, float b, float c) {
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
}

TEST(FusedMulAdd, RoundsOnceLikeTheFmaInstruction) {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "this processor has no FMA";
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-2.0f, 2.0f);
    std::uniform_int_distribution<int> exponent(-140, 120);
    for (int i = 0; i < 2000000; ++i) {
        float a = unit(rng), b = unit(rng), c = unit(rng);
        switch (i % 4) {
            case 0: c = -a * b; break;  // cancels the product, leaving its rounding error
            case 1: a = std::ldexp(a, exponent(rng)); c = std::ldexp(c, exponent(rng)); break;
            case 2: a = std::round(a * 255.0f); b = 1.0f / 255.0f; break;  // the kernels' values
            default: break;
        }
        const float want = HardwareFma(a, b, c);
        const float got = refhost::pixels::FusedMulAdd(a, b, c);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
            << std::hexfloat << a << " x " << b << " + " << c;
    }
}

}  // namespace
#endif
