// The vector kernels against the scalar general kernels, byte for byte, on
// rows whose lengths leave every possible partial block, on the values where
// the operators change branch, and on 16-bit channels above full scale; and
// every operation on several threads against one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "refhost/pixels/BlendKernels.h"
#include "refhost/pixels/KernelPath.h"
#include "refhost/pixels/PixelOps.h"
#include "refhost/pixels/PixelThreads.h"
#include "refhost/pixels/TransferKernels.h"
#include "tests/refhost/pixels/GuardedWorld.h"

namespace refhost::test {
namespace {

using pixels::KernelPath;

// Restores the default path and a single thread whatever a test does.
class KernelPathTest : public testing::Test {
protected:
    void TearDown() override {
        pixels::SetKernelPath(KernelPath::kFastest);
        SetPixelThreads(1);
    }
};

// Channels biased towards 0, full scale and the branch points of the blend
// functions (1/4, 1/2); alpha 0 or full in a third of cases each. With
// over_range, 16-bit channels may also lie anywhere up to 65535.
Px NotablePixel(std::mt19937& rng, int full, bool over_range) {
    const int notable[] = {0, 1, full / 4, full / 4 + 1, full / 2, full / 2 + 1, full - 1, full};
    std::uniform_int_distribution<int> any(0, over_range ? 65535 : full);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(notable)) + 3);
    auto channel = [&] {
        const int k = pick(rng);
        return k < static_cast<int>(std::size(notable)) ? notable[k] : any(rng);
    };
    Px p{channel(), channel(), channel(), channel()};
    switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
        case 0: p.alpha = 0; break;
        case 1: p.alpha = full; break;
        default: break;
    }
    return p;
}

void Fill(GuardedWorld& world, std::mt19937& rng, bool over_range) {
    for (A_long y = 0; y < world->height; ++y) {
        for (A_long x = 0; x < world->width; ++x) {
            world.Set(x, y, NotablePixel(rng, world.full(), over_range && world.deep()));
        }
    }
}

// Runs op on fresh copies of the same scene on each path; returns what the
// destination holds afterwards.
struct Scene {
    A_long width;
    A_long height;
    bool deep;
    bool over_range;
    unsigned seed;
};

std::vector<Px> RunOn(KernelPath path, const Scene& scene,
                      const std::function<void(GuardedWorld& src, GuardedWorld& dst)>& op) {
    pixels::SetKernelPath(path);
    std::mt19937 rng(scene.seed);
    GuardedWorld src(scene.width, scene.height, scene.deep, Rows::kPadded);
    GuardedWorld dst(scene.width, scene.height, scene.deep, Rows::kReversed);
    Fill(src, rng, scene.over_range);
    Fill(dst, rng, scene.over_range);
    op(src, dst);
    EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact());
    return dst.Snapshot();
}

// Widths 1 to 17 leave every partial block of eight pixels (and of four);
// 40 has none.
constexpr A_long kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 15, 16, 17, 40};

TEST_F(KernelPathTest, TheTablesHoldTheSameModesInTheSameOrder) {
    if (!pixels::ProcessorHasAvx2()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    const auto general = pixels::GeneralTransferKernels();
    const auto avx2 = pixels::Avx2TransferKernels();
    ASSERT_EQ(general.size(), avx2.size());
    for (std::size_t k = 0; k < general.size(); ++k) {
        EXPECT_EQ(general[k].mode, avx2[k].mode) << "entry " << k;
    }
}

TEST_F(KernelPathTest, TransferModesGiveTheGeneralKernelsBytes) {
    if (!pixels::ProcessorHasAvx2()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    for (const pixels::TransferKernel& kernel : pixels::GeneralTransferKernels()) {
        for (const bool deep : {false, true}) {
            const int full = FullScale(deep);
            const int opacities[] = {0, 1, full / 2, full / 2 + 1, full - 1, full,
                                     deep ? 40000 : full};
            for (const int opacity : opacities) {
                for (const bool rgb_only : {false, true}) {
                    for (const A_long width : kWidths) {
                        SCOPED_TRACE(testing::Message()
                                     << "mode " << kernel.mode << (deep ? ", 16-bit" : ", 8-bit")
                                     << ", opacity " << opacity << ", rgb_only " << rgb_only
                                     << ", width " << width);
                        PF_CompositeMode mode{};
                        mode.xfer = kernel.mode;
                        mode.opacity = static_cast<std::uint8_t>(deep ? 0 : opacity);
                        mode.opacity16 = static_cast<A_u_short>(deep ? opacity : 0);
                        mode.rgb_only = rgb_only ? 1 : 0;
                        const Scene scene{width, 3, deep, true, static_cast<unsigned>(width)};
                        auto op = [&](GuardedWorld& src, GuardedWorld& dst) {
                            ASSERT_EQ(TransferPixels(*src, nullptr, mode, 0, 0, *dst),
                                      PF_Err_NONE);
                        };
                        ASSERT_EQ(RunOn(KernelPath::kFastest, scene, op),
                                  RunOn(KernelPath::kGeneral, scene, op));
                    }
                }
            }
        }
    }
}

TEST_F(KernelPathTest, BlendGivesTheGeneralKernelsBytes) {
    if (!pixels::ProcessorHasAvx2()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    const PF_Fixed ratios[] = {0, 1, 0x4000, 0x8000, 0xC001, 0xFFFF, 0x10000};
    for (const bool deep : {false, true}) {
        for (const PF_Fixed ratio : ratios) {
            for (const A_long width : kWidths) {
                SCOPED_TRACE(testing::Message() << (deep ? "16-bit" : "8-bit") << ", ratio "
                                                << ratio << ", width " << width);
                const Scene scene{width, 3, deep, true, static_cast<unsigned>(ratio + width)};
                auto op = [&](GuardedWorld& src, GuardedWorld& dst) {
                    ASSERT_EQ(BlendPixels(*src, *dst, ratio, *dst), PF_Err_NONE);
                };
                ASSERT_EQ(RunOn(KernelPath::kFastest, scene, op),
                          RunOn(KernelPath::kGeneral, scene, op));
            }
        }
    }
}

// The 8-bit vector blend works in 16-bit lanes with a multiply-high and a
// carry, whose sign and rounding cases depend on the ratio: every pair of
// channel values, through the row kernels themselves, at ratios on both
// sides of each boundary (0, 32768, 65536, odd and even) and at random
// ones, into a third row and in place.
TEST_F(KernelPathTest, BlendGivesTheGeneralKernelsBytesForEveryEightBitPair) {
    const pixels::BlendKernel* vector = pixels::Avx2BlendKernel();
    if (!pixels::ProcessorHasAvx2() || vector == nullptr) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    const pixels::BlendKernel& general = pixels::GeneralBlendKernel();
    // Pixel k holds the pair (k % 256, k / 256) in alpha, the reverse in red,
    // and other mixes in green and blue; 3 more pixels leave a partial block.
    const A_long width = 65536 + 3;
    std::vector<PF_Pixel8> a(width), b(width);
    for (A_long k = 0; k < width; ++k) {
        const auto x = static_cast<std::uint8_t>(k % 256);
        const auto y = static_cast<std::uint8_t>((k / 256) % 256);
        a[k] = PF_Pixel8{x, y, static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(255 - x)};
        b[k] = PF_Pixel8{y, x, static_cast<std::uint8_t>(255 - y), static_cast<std::uint8_t>(x + y)};
    }
    std::vector<std::uint32_t> ratios = {0,     1,     2,     255,   256,   16383, 16384,
                                         32766, 32767, 32768, 32769, 49151, 65534, 65535, 65536};
    std::mt19937 rng(14);
    for (int i = 0; i < 16; ++i) ratios.push_back(std::uniform_int_distribution<std::uint32_t>(0, 65536)(rng));
    const auto same = [](const std::vector<PF_Pixel8>& p, const std::vector<PF_Pixel8>& q) {
        return std::equal(p.begin(), p.end(), q.begin(), [](const PF_Pixel8& u, const PF_Pixel8& v) {
            return u.alpha == v.alpha && u.red == v.red && u.green == v.green && u.blue == v.blue;
        });
    };
    for (const std::uint32_t ratio : ratios) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        std::vector<PF_Pixel8> want(width), got(width);
        general.row8(want.data(), a.data(), b.data(), width, ratio);
        vector->row8(got.data(), a.data(), b.data(), width, ratio);
        EXPECT_TRUE(same(got, want));
        std::vector<PF_Pixel8> into_b = b;
        vector->row8(into_b.data(), a.data(), into_b.data(), width, ratio);
        EXPECT_TRUE(same(into_b, want));
        std::vector<PF_Pixel8> into_a = a;
        vector->row8(into_a.data(), into_a.data(), b.data(), width, ratio);
        EXPECT_TRUE(same(into_a, want));
    }
}

// Frames large enough to be split (above 128 KiB of rows), every
// operation, rows in both directions, with offsets so that bands start at
// different rows of source and destination.
TEST_F(KernelPathTest, EveryThreadCountWritesTheSameBytes) {
    const PF_Pixel colour{200, 10, 128, 255};
    const PF_Rect inner{3, 5, 300, 211};
    PF_CompositeMode screen{};
    screen.xfer = PF_Xfer_SCREEN;
    screen.opacity = 128;
    screen.opacity16 = 16384;
    PF_CompositeMode luminosity = screen;
    luminosity.xfer = PF_Xfer_LUMINOSITY;
    const struct {
        const char* name;
        std::function<PF_Err(GuardedWorld&, GuardedWorld&)> run;
    } operations[] = {
        {"copy", [](GuardedWorld& s, GuardedWorld& d) { return CopyPixels(*s, *d, nullptr, nullptr); }},
        {"copy rect", [&](GuardedWorld& s, GuardedWorld& d) { return CopyPixels(*s, *d, &inner, &inner); }},
        {"fill black", [](GuardedWorld&, GuardedWorld& d) { return FillPixels(*d, nullptr, nullptr); }},
        {"fill colour", [&](GuardedWorld&, GuardedWorld& d) { return FillPixels(*d, &colour, &inner); }},
        {"blend", [](GuardedWorld& s, GuardedWorld& d) { return BlendPixels(*s, *d, 0x6000, *d); }},
        {"screen", [&](GuardedWorld& s, GuardedWorld& d) { return TransferPixels(*s, nullptr, screen, 0, 0, *d); }},
        {"luminosity, offset", [&](GuardedWorld& s, GuardedWorld& d) { return TransferPixels(*s, &inner, luminosity, 7, -2, *d); }},
    };
    for (const bool deep : {false, true}) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(testing::Message() << operation.name << (deep ? ", 16-bit" : ", 8-bit"));
            const Scene scene{320, 220, deep, false, 99};
            auto op = [&](GuardedWorld& src, GuardedWorld& dst) {
                ASSERT_EQ(operation.run(src, dst), PF_Err_NONE);
            };
            SetPixelThreads(1);
            const std::vector<Px> one = RunOn(KernelPath::kFastest, scene, op);
            for (const int threads : {3, 15}) {
                SetPixelThreads(threads);
                EXPECT_EQ(RunOn(KernelPath::kFastest, scene, op), one) << threads << " threads";
            }
        }
    }
}

TEST_F(KernelPathTest, ThreadCountsAreClampedAndZeroMeansOnePerHardwareThread) {
    SetPixelThreads(3);
    EXPECT_EQ(PixelThreads(), 3);
    SetPixelThreads(0);
    EXPECT_EQ(PixelThreads(), HardwarePixelThreads());
    SetPixelThreads(-5);
    EXPECT_EQ(PixelThreads(), HardwarePixelThreads());
    SetPixelThreads(kMaxPixelThreads + 1);
    EXPECT_EQ(PixelThreads(), kMaxPixelThreads);
    SetPixelThreads(1);
    EXPECT_EQ(PixelThreads(), 1);
}

}  // namespace
}  // namespace refhost::test
