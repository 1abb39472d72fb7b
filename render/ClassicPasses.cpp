// The Classic passes: size checks, the choice of row kernels, and the
// general (scalar) row kernels. The vector row kernels are in
// ClassicPassesAvx2.cpp.
#include "render/ClassicPasses.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "render/ClassicPassPath.h"
#include "render/ClassicRows.h"

namespace classic {
namespace {

template <typename Pixel>
void GeneralBlendRow(const Pixel* in, Pixel* acc, Pixel* out, std::ptrdiff_t width, float x) {
    // Four pixels per step, each read and written in turn, so the order of
    // memory accesses is that of a plain pixel loop.
    std::ptrdiff_t c = 0;
    for (; width - c >= 4; c += 4) {
        BlendPixel(in, acc, out, c, x);
        BlendPixel(in, acc, out, c + 1, x);
        BlendPixel(in, acc, out, c + 2, x);
        BlendPixel(in, acc, out, c + 3, x);
    }
    for (; c < width; ++c) BlendPixel(in, acc, out, c, x);
}

template <typename Pixel, Pass kPass>
void GeneralOverRow(const Pixel* in, Pixel* acc, Pixel* out, std::ptrdiff_t width, float x) {
    for (std::ptrdiff_t c = 0; c < width; ++c) OverStep<Pixel, kPass>(in, acc, out, c, x);
}

constexpr RowKernel kGeneral[kPassCount] = {
    {&GeneralBlendRow<Pixel8>, &GeneralBlendRow<Pixel16>},
    {&GeneralOverRow<Pixel8, kOver>, &GeneralOverRow<Pixel16, kOver>},
    {&GeneralOverRow<Pixel8, kUnder>, &GeneralOverRow<Pixel16, kUnder>},
};

}  // namespace

const RowKernel* GeneralRows() { return kGeneral; }

}  // namespace classic

namespace {

std::atomic<bool> g_general{false};

bool ProcessorHasAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

// Row r of a world. The offset is taken in pointer-width arithmetic: a 32-bit
// product of row and rowbytes wraps for frames past 2 GiB and would point
// outside the frame.
template <typename Pixel>
Pixel* RowOf(const PF_EffectWorld& world, A_long row) {
    auto* base = static_cast<unsigned char*>(world.data);
    return reinterpret_cast<Pixel*>(base + static_cast<std::ptrdiff_t>(row) *
                                               static_cast<std::ptrdiff_t>(world.rowbytes));
}

bool SameSize(const PF_EffectWorld& a, const PF_EffectWorld& b) {
    return a.width == b.width && a.height == b.height;
}

// The bytes from the lowest to the highest row of a world.
struct ByteSpan {
    std::uintptr_t first;
    std::uintptr_t last;
};

template <typename Pixel>
ByteSpan SpanOf(const PF_EffectWorld& world) {
    const auto a = reinterpret_cast<std::uintptr_t>(RowOf<Pixel>(world, 0));
    const auto b = reinterpret_cast<std::uintptr_t>(RowOf<Pixel>(world, world.height - 1));
    return ByteSpan{std::min(a, b),
                    std::max(a, b) + static_cast<std::uintptr_t>(world.width) * sizeof(Pixel)};
}

bool Apart(const ByteSpan& a, const ByteSpan& b) { return a.last <= b.first || b.last <= a.first; }

// The vector kernels read a block of pixels before writing it, while the
// general ones go pixel by pixel; the two agree unless the worlds share
// memory in some other way than the accumulation frame being the output.
template <typename Pixel>
bool VectorSafe(const PF_EffectWorld& input, const PF_EffectWorld& accumulation,
                const PF_EffectWorld& output) {
    const ByteSpan in = SpanOf<Pixel>(input);
    const ByteSpan acc = SpanOf<Pixel>(accumulation);
    const ByteSpan out = SpanOf<Pixel>(output);
    const bool acc_is_out =
        accumulation.data == output.data && accumulation.rowbytes == output.rowbytes;
    return Apart(in, acc) && Apart(in, out) && (acc_is_out || Apart(acc, out));
}

// The amount must be in [0, 1]; the render driver clamps it before calling.
// Inside that range every float-to-int conversion in the kernels is provably
// in range (see BlendChannel and FadeAlpha). A value outside it, NaN
// included, is clamped here once per pass so that a caller's mistake cannot
// turn into undefined behaviour; inside the range x is returned unchanged
// (-0 behaves as +0 in every formula that uses it).
float ContractAmount(float x) {
    if (!(x > 0.0f)) return 0.0f;
    if (x > 1.0f) return 1.0f;
    return x;
}

template <typename Pixel>
void RunPass(classic::Pass pass, const PF_EffectWorld& input, PF_EffectWorld& accumulation,
             PF_EffectWorld& output, float x) {
    if (!SameSize(accumulation, input) || !SameSize(output, input)) return;
    if (input.width <= 0 || input.height <= 0) return;
    x = ContractAmount(x);
    const classic::RowKernel* table = classic::GeneralRows();
    if (ClassicPassesUseAvx2() && classic::Avx2Rows() != nullptr &&
        VectorSafe<Pixel>(input, accumulation, output)) {
        table = classic::Avx2Rows();
    }
    const classic::Row<Pixel> row = classic::RowOf<Pixel>(table[pass]);
    const std::ptrdiff_t width = input.width;
    for (A_long r = 0; r < input.height; ++r) {
        row(RowOf<const Pixel>(input, r), RowOf<Pixel>(accumulation, r), RowOf<Pixel>(output, r),
            width, x);
    }
}

}  // namespace

void SetClassicPassPath(ClassicPassPath path) {
    g_general.store(path == ClassicPassPath::kGeneral);
}

bool ClassicPassesUseAvx2() { return !g_general.load() && ProcessorHasAvx2(); }

template <typename Pixel>
void ClassicBlendPass(const PF_EffectWorld& input, PF_EffectWorld& accumulation,
                      PF_EffectWorld& output, float x) {
    RunPass<Pixel>(classic::kBlend, input, accumulation, output, x);
}

template <typename Pixel>
void ClassicOverPass(const PF_EffectWorld& input, PF_EffectWorld& accumulation,
                     PF_EffectWorld& output, float x) {
    RunPass<Pixel>(classic::kOver, input, accumulation, output, x);
}

template <typename Pixel>
void ClassicUnderPass(const PF_EffectWorld& input, PF_EffectWorld& accumulation,
                      PF_EffectWorld& output, float x) {
    RunPass<Pixel>(classic::kUnder, input, accumulation, output, x);
}

// Checks in order: transparent bottom, opaque top, transparent top, then the
// weighted mean. In the last case 1 <= at <= 254, so wt = at * 255 >= 255 and
// the divisor wt + wb is never 0. Every product stays below 255^3, well inside
// 32 bits.
Pixel8 OverPixel8(Pixel8 top, Pixel8 bottom) {
    if (bottom.alpha == 0) return top;
    if (top.alpha == PF_MAX_CHAN8) return top;
    if (top.alpha == 0) return bottom;
    constexpr uint32_t kFull = PF_MAX_CHAN8;
    const uint32_t at = top.alpha;
    const uint32_t ab = bottom.alpha;
    const uint32_t wt = at * kFull;
    const uint32_t wb = ab * (kFull - at);
    const uint32_t sum = wt + wb;
    const auto mix = [&](uint8_t t, uint8_t b) {
        return static_cast<uint8_t>((t * wt + b * wb) / sum);
    };
    Pixel8 result;
    result.alpha = static_cast<uint8_t>(at + ab - at * ab / kFull);
    result.red = mix(top.red, bottom.red);
    result.green = mix(top.green, bottom.green);
    result.blue = mix(top.blue, bottom.blue);
    return result;
}

// Checks in order: transparent bottom, transparent top, then the weighted
// mean; an opaque top needs no case of its own (wb is 0 there).
//
// All arithmetic is unsigned 32-bit. For channels within the full scale
// (<= 32768) no step wraps: at * top and wb * bottom are each at most 2^30.
// Pixels from outside may carry values up to 65535; then 32768 - at and the
// sums wrap, which is defined and deterministic, and the results are cut to
// 16 bits. The divisor stays safe for every input: at >= 1 here and
// wb = (...) >> 15 < 2^17, so at + wb lies in [1, 65535 + 2^17) and can
// neither be 0 nor wrap.
Pixel16 OverPixel16(Pixel16 top, Pixel16 bottom) {
    if (bottom.alpha == 0) return top;
    if (top.alpha == 0) return bottom;
    constexpr uint32_t kFull = PF_MAX_CHAN16;
    static_assert((UINT32_MAX >> 15) + UINT16_MAX < UINT32_MAX,
                  "at + wb cannot wrap to zero in 32 bits");
    const uint32_t at = top.alpha;
    const uint32_t ab = bottom.alpha;
    const uint32_t wb = ((kFull - at) * ab) >> 15;
    const uint32_t sum = at + wb;
    const auto mix = [&](A_u_short t, A_u_short b) {
        return static_cast<A_u_short>((uint32_t{t} * at + uint32_t{b} * wb) / sum);
    };
    Pixel16 result;
    result.alpha = static_cast<A_u_short>(at + ab - ((at * ab) >> 15));
    result.red = mix(top.red, bottom.red);
    result.green = mix(top.green, bottom.green);
    result.blue = mix(top.blue, bottom.blue);
    return result;
}

template void ClassicBlendPass<Pixel8>(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&,
                                       float);
template void ClassicBlendPass<Pixel16>(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&,
                                        float);
template void ClassicOverPass<Pixel8>(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&,
                                      float);
template void ClassicOverPass<Pixel16>(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&,
                                       float);
template void ClassicUnderPass<Pixel8>(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&,
                                       float);
template void ClassicUnderPass<Pixel16>(const PF_EffectWorld&, PF_EffectWorld&, PF_EffectWorld&,
                                        float);
