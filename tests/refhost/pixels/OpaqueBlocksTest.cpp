// The vector transfer kernels on blocks of opaque pixels, where they take
// short cuts (the forms of refhost/pixels/OpaqueFormulas.h, copies of the
// source or the destination left as it is), against the scalar general
// kernels, byte for byte: every pair of 8-bit channel values over an opaque
// backdrop with every source alpha, 16-bit channels up to and above full
// scale, and rows where opaque and other blocks and partial blocks mix; in
// every mode, at the edge opacities, with and without rgb_only.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <random>
#include <vector>

#include "refhost/pixels/KernelPath.h"
#include "tests/refhost/pixels/KernelPaths.h"
#include "refhost/pixels/PixelOps.h"
#include "refhost/pixels/TransferKernels.h"
#include "tests/refhost/pixels/GuardedWorld.h"

namespace refhost::test {
namespace {

using pixels::KernelPath;

struct OpaqueScene {
    const char* name;
    A_long width;
    A_long height;
    bool deep;
    // The source and destination pixels at (x, y).
    std::function<Px(A_long x, A_long y)> src;
    std::function<Px(A_long x, A_long y)> dst;
};

// Channel values of a 16-bit world worth meeting: the ends, the blend
// functions' branch points, full scale and the values above it.
int Notable16(std::uint32_t k) {
    constexpr int kValues[] = {0,     1,     8191,  8192,  8193,  16383, 16384, 16385,
                               24575, 32767, 32768, 32769, 40000, 65534, 65535};
    return kValues[k % std::size(kValues)];
}

std::uint32_t Hash(A_long x, A_long y, std::uint32_t salt) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^
                      static_cast<std::uint32_t>(y) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 12);
}

std::vector<OpaqueScene> Scenes() {
    std::vector<OpaqueScene> scenes;
    // 8 bits: x runs through every source value in each colour channel, and
    // the destination's red, green and blue through 0-85, 86-171 and
    // 172-255, so every (source, destination) pair of values meets in one
    // of them.
    scenes.push_back({"8-bit, both opaque, every pair of channel values", 256, 86, false,
                      [](A_long x, A_long) { return Px{255, x, (x + 85) & 255, (x + 170) & 255}; },
                      [](A_long, A_long y) { return Px{255, y, y + 86, std::min(y + 172, 255)}; }});
    // The source alpha is y: the same across each block of eight, so every
    // source alpha meets an opaque backdrop, 255 included.
    scenes.push_back({"8-bit, every source alpha over an opaque backdrop", 48, 256, false,
                      [](A_long x, A_long y) { return Px{y, (5 * x + y) & 255, 255 - x, (x * y) & 255}; },
                      [](A_long x, A_long y) { return Px{255, (x + 7 * y) & 255, x, y}; }});
    // Opaque and other pixels mixed within and across blocks, and a partial
    // block at the end of each row.
    scenes.push_back({"8-bit, opaque and other blocks mixed", 8 * 9 + 5, 48, false,
                      [](A_long x, A_long y) {
                          const std::uint32_t h = Hash(x, y, 1);
                          const int alpha = y % 3 != 0 ? 255 : static_cast<int>(h >> 24);
                          return Px{alpha, static_cast<int>(h & 255), static_cast<int>((h >> 8) & 255),
                                    static_cast<int>((h >> 16) & 255)};
                      },
                      [](A_long x, A_long y) {
                          const std::uint32_t h = Hash(x, y, 2);
                          const int alpha = (x / 8 + y) % 4 != 0 ? 255 : static_cast<int>(h >> 24);
                          return Px{alpha, static_cast<int>(h & 255), static_cast<int>((h >> 8) & 255),
                                    static_cast<int>((h >> 16) & 255)};
                      }});
    // 16 bits: runs of consecutive counts from 0 up, from full scale down
    // and from 65535 down, in several channels of both layers.
    scenes.push_back({"16-bit, both opaque, runs of counts", 1031, 12, true,
                      [](A_long x, A_long y) {
                          const int c = static_cast<int>(y * 1031 + x);
                          return Px{32768 + (x % 3) * 16000, c, 32768 - c % 32769, (c * 7) % 65536};
                      },
                      [](A_long x, A_long y) {
                          const int c = static_cast<int>(y * 1031 + x);
                          return Px{65535 - (y % 2) * 32767, (c * 13) % 32769, c, 65535 - c};
                      }});
    scenes.push_back({"16-bit, any source over opaque and other backdrops", 8 * 11 + 3, 40, true,
                      [](A_long x, A_long y) {
                          const std::uint32_t h = Hash(x, y, 3);
                          const int alpha = y % 2 == 0 ? 32768 + static_cast<int>(h % 32768)
                                                       : Notable16(h >> 8);
                          return Px{alpha, Notable16(h >> 4), Notable16(h >> 12), Notable16(h >> 20)};
                      },
                      [](A_long x, A_long y) {
                          const std::uint32_t h = Hash(x, y, 4);
                          const int alpha = (x / 8 + y) % 3 != 0 ? 32768 + static_cast<int>(h % 2)
                                                                 : Notable16(h >> 8);
                          return Px{alpha, Notable16(h >> 4), Notable16(h >> 12), Notable16(h >> 20)};
                      }});
    return scenes;
}

// The destination after mode on each path, from fresh worlds of the scene.
std::vector<Px> RunScene(KernelPath path, const OpaqueScene& scene, const PF_CompositeMode& mode) {
    pixels::SetKernelPath(path);
    GuardedWorld src(scene.width, scene.height, scene.deep, Rows::kPadded);
    GuardedWorld dst(scene.width, scene.height, scene.deep, Rows::kReversed);
    for (A_long y = 0; y < scene.height; ++y) {
        for (A_long x = 0; x < scene.width; ++x) {
            src.Set(x, y, scene.src(x, y));
            dst.Set(x, y, scene.dst(x, y));
        }
    }
    EXPECT_EQ(TransferPixels(*src, nullptr, mode, 0, 0, *dst), PF_Err_NONE);
    EXPECT_TRUE(src.GuardsIntact() && dst.GuardsIntact());
    return dst.Snapshot();
}

class OpaqueBlocksTest : public testing::Test {
protected:
    void TearDown() override { pixels::SetKernelPath(KernelPath::kFastest); }
};

TEST_F(OpaqueBlocksTest, GiveTheGeneralKernelsBytes) {
    if (!pixels::ProcessorHasAvx2()) {
        GTEST_SKIP() << "this processor has no AVX2";
    }
    for (const OpaqueScene& scene : Scenes()) {
        const std::vector<int> opacities = scene.deep
                                               ? std::vector<int>{0, 1, 16384, 32767, 32768, 40000}
                                               : std::vector<int>{0, 1, 128, 254, 255};
        // rgb_only changes only what is stored: at every opacity without it,
        // and with it at none, some and full opacity.
        std::vector<std::pair<int, bool>> cases;
        for (const int opacity : opacities) {
            cases.emplace_back(opacity, false);
        }
        for (const int opacity : {0, opacities[2], scene.deep ? 32768 : 255}) {
            cases.emplace_back(opacity, true);
        }
        for (const pixels::TransferKernel& kernel : pixels::GeneralTransferKernels()) {
            for (const auto& [opacity, rgb_only] : cases) {
                PF_CompositeMode mode{};
                mode.xfer = kernel.mode;
                mode.opacity = static_cast<std::uint8_t>(scene.deep ? 0 : opacity);
                mode.opacity16 = static_cast<A_u_short>(scene.deep ? opacity : 0);
                mode.rgb_only = rgb_only ? 1 : 0;
                const std::vector<Px> general = RunScene(KernelPath::kGeneral, scene, mode);
                for (const KernelPath path : VectorPaths()) {
                    const std::vector<Px> fast = RunScene(path, scene, mode);
                    ASSERT_EQ(fast.size(), general.size());
                    for (std::size_t i = 0; i < fast.size(); ++i) {
                        const auto x = static_cast<A_long>(i % static_cast<std::size_t>(scene.width));
                        const auto y = static_cast<A_long>(i / static_cast<std::size_t>(scene.width));
                        ASSERT_EQ(fast[i], general[i])
                            << PathName(path) << ", " << scene.name << ": mode " << kernel.mode
                            << ", opacity " << opacity << ", rgb_only " << rgb_only << ", pixel ("
                            << x << ", " << y << "): source " << scene.src(x, y)
                            << ", destination " << scene.dst(x, y);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace refhost::test
