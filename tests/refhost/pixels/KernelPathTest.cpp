// The vector kernels against the scalar general kernels, byte for byte, on
// rows whose lengths leave every possible partial block, on the values where
// the operators change branch, and on 16-bit channels above full scale; and
// every operation on several threads against one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "refhost/pixels/BlendKernels.h"
#include "refhost/pixels/KernelPath.h"
#include "refhost/pixels/PixelOps.h"
#include "refhost/pixels/PixelThreads.h"
#include "refhost/pixels/TransferKernels.h"
#include "tests/refhost/pixels/GuardedWorld.h"
#include "tests/refhost/pixels/KernelPaths.h"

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

// Widths that leave every partial block of sixteen pixels (and of eight and
// four) after none, one or two whole blocks; 16 and 48 leave none.
constexpr A_long kWidths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 15, 16, 17, 26, 30, 40, 44, 48};

TEST_F(KernelPathTest, TheTablesHoldTheSameModesInTheSameOrder) {
    if (!pixels::ProcessorHasAvx2()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    const auto general = pixels::GeneralTransferKernels();
    for (const auto& vector : {pixels::Avx2TransferKernels(), pixels::Avx512TransferKernels()}) {
        ASSERT_EQ(general.size(), vector.size());
        for (std::size_t k = 0; k < general.size(); ++k) {
            EXPECT_EQ(general[k].mode, vector[k].mode) << "entry " << k;
        }
    }
}

// The widest kernels the processor has are the ones chosen, and kAvx2 and
// kGeneral hold the choice back.
TEST_F(KernelPathTest, EachPathChoosesItsTable) {
    const auto table_of = [](const pixels::TransferKernel* kernel) {
        const auto in = [&](std::span<const pixels::TransferKernel> table) {
            return !table.empty() && kernel >= table.data() && kernel < table.data() + table.size();
        };
        return in(pixels::Avx512TransferKernels()) ? "AVX-512"
               : in(pixels::Avx2TransferKernels()) ? "AVX2"
                                                   : "general";
    };
    const char* widest = pixels::ProcessorHasAvx512() ? "AVX-512"
                         : pixels::ProcessorHasAvx2() ? "AVX2"
                                                      : "general";
    const struct {
        KernelPath path;
        const char* table;
    } cases[] = {
        {KernelPath::kFastest, widest},
        {KernelPath::kAvx2, pixels::ProcessorHasAvx2() ? "AVX2" : "general"},
        {KernelPath::kGeneral, "general"},
    };
    for (const auto& c : cases) {
        pixels::SetKernelPath(c.path);
        EXPECT_STREQ(table_of(pixels::FindTransferKernel(PF_Xfer_SCREEN)), c.table);
        EXPECT_STREQ(table_of(pixels::FindTransferKernel(PF_Xfer_IN_FRONT)), c.table);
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
                        const std::vector<Px> general = RunOn(KernelPath::kGeneral, scene, op);
                        for (const KernelPath path : VectorPaths()) {
                            ASSERT_EQ(RunOn(path, scene, op), general) << PathName(path);
                        }
                    }
                }
            }
        }
    }
}

// Every pair of 8-bit source and destination alphas (x and y, across every
// position in a block of eight and in a partial last block), with channels
// drawn from the values where the blend functions turn and the changes are
// whole numbers or nearly so (0, 1, 127, 128, 254, 255 and their
// neighbours) and from anywhere, at opacities that make the weights 1,
// nearly 1 and small: the weights the 8-bit kernels compute per pixel, and
// their short cuts for opaque blocks, meet every case there is.
TEST_F(KernelPathTest, EightBitTransfersGiveTheGeneralKernelsBytesForEveryAlphaPair) {
    if (!pixels::ProcessorHasAvx2()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    constexpr int kCorners[] = {0, 1, 2, 126, 127, 128, 129, 253, 254, 255};
    const auto channel = [&](A_long x, A_long y, unsigned salt) {
        std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^
                          static_cast<std::uint32_t>(y) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        return h % 3 == 0 ? static_cast<int>((h >> 8) & 255)
                          : kCorners[(h >> 8) % std::size(kCorners)];
    };
    const A_long width = 256 + 5;
    GuardedWorld src(width, 256, false, Rows::kPadded);
    GuardedWorld start(width, 256, false, Rows::kPadded);
    for (A_long y = 0; y < 256; ++y) {
        for (A_long x = 0; x < width; ++x) {
            src.Set(x, y, Px{x & 255, channel(x, y, 1), channel(x, y, 2), channel(x, y, 3)});
            start.Set(x, y, Px{y, channel(x, y, 4), channel(x, y, 5), channel(x, y, 6)});
        }
    }
    const std::vector<Px> before = start.Snapshot();
    for (const pixels::TransferKernel& kernel : pixels::GeneralTransferKernels()) {
        for (const int opacity : {255, 254, 128, 3}) {
            PF_CompositeMode mode{};
            mode.xfer = kernel.mode;
            mode.opacity = static_cast<std::uint8_t>(opacity);
            const auto run = [&](KernelPath path) {
                GuardedWorld dst(width, 256, false, Rows::kReversed);
                for (A_long y = 0; y < 256; ++y) {
                    for (A_long x = 0; x < width; ++x) {
                        dst.Set(x, y, before[static_cast<std::size_t>(y * width + x)]);
                    }
                }
                pixels::SetKernelPath(path);
                EXPECT_EQ(TransferPixels(*src, nullptr, mode, 0, 0, *dst), PF_Err_NONE);
                EXPECT_TRUE(dst.GuardsIntact());
                return dst.Snapshot();
            };
            const std::vector<Px> general = run(KernelPath::kGeneral);
            for (const KernelPath path : VectorPaths()) {
                const std::vector<Px> fast = run(path);
                for (std::size_t i = 0; i < fast.size(); ++i) {
                    const auto x = static_cast<A_long>(i % static_cast<std::size_t>(width));
                    const auto y = static_cast<A_long>(i / static_cast<std::size_t>(width));
                    ASSERT_EQ(fast[i], general[i])
                        << PathName(path) << ", mode " << kernel.mode << ", opacity " << opacity
                        << ": source " << src.Get(x, y) << " onto " << before[i];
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

// The vector blends take the rounding's carry, the sign and the side they
// start from by the ratio: through the row kernels themselves, at ratios on
// both sides of each boundary (0, 32768, 65536, odd and even) and at random
// ones, into a third row and in place, on every pair of 8-bit values, and
// on every pair of notable 16-bit values (full scale and above it included)
// and random pairs.
std::vector<std::uint32_t> BlendRatios() {
    std::vector<std::uint32_t> ratios = {0,     1,     2,     255,   256,   16383, 16384,
                                         32766, 32767, 32768, 32769, 49151, 65534, 65535, 65536};
    std::mt19937 rng(14);
    for (int i = 0; i < 16; ++i) {
        ratios.push_back(std::uniform_int_distribution<std::uint32_t>(0, 65536)(rng));
    }
    return ratios;
}

template <typename Pixel>
void ExpectSameBlends(pixels::BlendRow<Pixel> general, pixels::BlendRow<Pixel> vector,
                      const std::vector<Pixel>& a, const std::vector<Pixel>& b) {
    const auto width = static_cast<A_long>(a.size());
    const auto same = [](const std::vector<Pixel>& p, const std::vector<Pixel>& q) {
        return std::equal(p.begin(), p.end(), q.begin(), [](const Pixel& u, const Pixel& v) {
            return u.alpha == v.alpha && u.red == v.red && u.green == v.green && u.blue == v.blue;
        });
    };
    for (const std::uint32_t ratio : BlendRatios()) {
        SCOPED_TRACE(testing::Message() << "ratio " << ratio);
        std::vector<Pixel> want(a.size()), got(a.size());
        general(want.data(), a.data(), b.data(), width, ratio);
        vector(got.data(), a.data(), b.data(), width, ratio);
        EXPECT_TRUE(same(got, want));
        std::vector<Pixel> into_b = b;
        vector(into_b.data(), a.data(), into_b.data(), width, ratio);
        EXPECT_TRUE(same(into_b, want));
        std::vector<Pixel> into_a = a;
        vector(into_a.data(), into_a.data(), b.data(), width, ratio);
        EXPECT_TRUE(same(into_a, want));
    }
}

TEST_F(KernelPathTest, BlendRowsGiveTheGeneralKernelsBytesAtEveryKindOfRatio) {
    const pixels::BlendKernel* vector = pixels::Avx2BlendKernel();
    if (!pixels::ProcessorHasAvx2() || vector == nullptr) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    const pixels::BlendKernel& general = pixels::GeneralBlendKernel();
    {
        SCOPED_TRACE("8-bit");
        // Pixel k holds the pair (k % 256, k / 256) in alpha, the reverse in
        // red, other mixes in green and blue; 3 more leave a partial block.
        std::vector<PF_Pixel8> a(65536 + 3), b(65536 + 3);
        for (std::size_t k = 0; k < a.size(); ++k) {
            const auto x = static_cast<std::uint8_t>(k % 256);
            const auto y = static_cast<std::uint8_t>((k / 256) % 256);
            a[k] = PF_Pixel8{x, y, static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(255 - x)};
            b[k] = PF_Pixel8{y, x, static_cast<std::uint8_t>(255 - y), static_cast<std::uint8_t>(x + y)};
        }
        ExpectSameBlends(general.row8, vector->row8, a, b);
    }
    {
        SCOPED_TRACE("16-bit");
        const std::uint16_t notable[] = {0,     1,     2,     255,   16383, 16384, 16385,
                                         32766, 32767, 32768, 32769, 40000, 65535};
        std::vector<PF_Pixel16> a, b;
        for (const std::uint16_t x : notable) {
            for (const std::uint16_t y : notable) {
                a.push_back(PF_Pixel16{x, y, x, y});
                b.push_back(PF_Pixel16{y, x, x, y});
            }
        }
        std::mt19937 rng(16);
        std::uniform_int_distribution<int> any(0, 32768);
        const auto channel = [&] { return static_cast<std::uint16_t>(any(rng)); };
        while (a.size() < 65536 + 3) {
            a.push_back(PF_Pixel16{channel(), channel(), channel(), channel()});
            b.push_back(PF_Pixel16{channel(), channel(), channel(), channel()});
        }
        ExpectSameBlends(general.row16, vector->row16, a, b);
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
