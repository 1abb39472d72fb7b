// Every transfer mode, in both depths, against the double-precision W3C
// model, on random pixels that include transparent and opaque ones and the
// values where blend functions change branch.
//
// Tolerance: the rounding rule of RoundingRule.h, every channel between the
// destination and the exact value and within one level of it, with a slack
// of 0.001 of a level at 8 bits and 0.01 at 16 bits for the kernels' float
// steps. A kernel that rounds to nearest (and so passes the exact value by
// up to half a level), or rounds an intermediate such as the
// opacity-scaled alpha to whole levels, fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "refhost/pixels/PixelOps.h"
#include "tests/refhost/pixels/GuardedWorld.h"
#include "tests/refhost/pixels/RoundingRule.h"
#include "tests/refhost/pixels/W3cReference.h"

namespace refhost::test {
namespace {

constexpr double kSlack8 = 0.001;
constexpr double kSlack16 = 0.01;
constexpr int kMaxReportedPerCase = 8;

struct ModeCase {
    PF_TransferMode mode;
    const char* name;
};

const ModeCase kModes[] = {
    {PF_Xfer_BEHIND, "Behind"},
    {PF_Xfer_IN_FRONT, "InFront"},
    {PF_Xfer_ADD, "Add"},
    {PF_Xfer_MULTIPLY, "Multiply"},
    {PF_Xfer_SCREEN, "Screen"},
    {PF_Xfer_OVERLAY, "Overlay"},
    {PF_Xfer_SOFT_LIGHT, "SoftLight"},
    {PF_Xfer_HARD_LIGHT, "HardLight"},
    {PF_Xfer_DARKEN, "Darken"},
    {PF_Xfer_LIGHTEN, "Lighten"},
    {PF_Xfer_DIFFERENCE, "Difference"},
    {PF_Xfer_COLOR, "Color"},
    {PF_Xfer_LUMINOSITY, "Luminosity"},
};

void PrintTo(const ModeCase& m, std::ostream* out) { *out << m.name; }

// A pixel biased towards the values that matter: alpha 0 and full in a
// quarter of cases each; channels often 0, full, or at the branch points
// of hard light, overlay and soft light (1/2, 1/4); greys, where color and
// luminosity have nothing to clip, in an eighth of cases.
Px RandomPixel(std::mt19937& rng, int full) {
    std::uniform_int_distribution<int> any(0, full);
    std::uniform_int_distribution<int> quarter(0, 3);
    const int notable[] = {0, 1, full / 4, full / 2, full - 1, full};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(notable) - 1);
    auto channel = [&] { return quarter(rng) == 0 ? notable[pick(rng)] : any(rng); };

    Px p;
    switch (quarter(rng)) {
        case 0: p.alpha = 0; break;
        case 1: p.alpha = full; break;
        default: p.alpha = channel(); break;
    }
    p.red = channel();
    p.green = channel();
    p.blue = channel();
    if (std::uniform_int_distribution<int>(0, 7)(rng) == 0) {
        p.green = p.blue = p.red;
    }
    return p;
}

UnitPixel ToUnit(const Px& p, int full) {
    const double f = full;
    return UnitPixel{p.alpha / f, p.red / f, p.green / f, p.blue / f};
}

class TransferModeTest : public testing::TestWithParam<std::tuple<ModeCase, bool>> {};

TEST_P(TransferModeTest, MatchesW3cModel) {
    const auto [mode, deep] = GetParam();
    const int full = FullScale(deep);
    const double slack = deep ? kSlack16 : kSlack8;
    std::mt19937 rng(static_cast<unsigned>(mode.mode * 2 + (deep ? 1 : 0)));

    constexpr A_long kPixels = 1000;
    GuardedWorld src(kPixels, 1, deep);
    std::vector<Px> backdrop;
    for (A_long x = 0; x < kPixels; ++x) {
        src.Set(x, 0, RandomPixel(rng, full));
        backdrop.push_back(RandomPixel(rng, full));
    }
    const int opacities[] = {0, full / 2 + (deep ? 0 : 1), full};

    for (const int opacity : opacities) {
        for (const bool rgb_only : {false, true}) {
            GuardedWorld dst(kPixels, 1, deep);
            for (A_long x = 0; x < kPixels; ++x) {
                dst.Set(x, 0, backdrop[x]);
            }
            PF_CompositeMode composite{};
            composite.xfer = mode.mode;
            composite.opacity = static_cast<std::uint8_t>(deep ? 0 : opacity);
            composite.opacity16 = static_cast<A_u_short>(deep ? opacity : 0);
            composite.rgb_only = rgb_only ? 1 : 0;
            ASSERT_EQ(TransferPixels(*src, nullptr, composite, 0, 0, *dst), PF_Err_NONE);
            ASSERT_TRUE(dst.GuardsIntact());

            int failures = 0;
            for (A_long x = 0; x < kPixels; ++x) {
                const Px s = src.Get(x, 0);
                const Px b = backdrop[x];
                const Px out = dst.Get(x, 0);
                const UnitPixel want = ReferenceTransfer(mode.mode, ToUnit(b, full),
                                                         ToUnit(s, full), opacity / double(full));
                // Where the result is transparent black, its colour is 0
                // whatever the destination's.
                const Px toward = want.alpha == 0.0 ? Px{b.alpha, 0, 0, 0} : b;
                const struct {
                    const char* name;
                    int got;
                    Allowed allowed;
                } channels[] = {
                    {"alpha", out.alpha,
                     rgb_only ? Allowed{b.alpha, b.alpha, double(b.alpha)}
                              : TowardDestination(want.alpha, b.alpha, full, slack)},
                    {"red", out.red, TowardDestination(want.red, toward.red, full, slack)},
                    {"green", out.green, TowardDestination(want.green, toward.green, full, slack)},
                    {"blue", out.blue, TowardDestination(want.blue, toward.blue, full, slack)},
                };
                for (const auto& c : channels) {
                    if (c.got >= c.allowed.lo && c.got <= c.allowed.hi) {
                        continue;
                    }
                    if (++failures <= kMaxReportedPerCase) {
                        ADD_FAILURE()
                            << mode.name << (deep ? " 16-bit" : " 8-bit") << ", opacity " << opacity
                            << ", rgb_only " << rgb_only << ", pixel " << x << ": source " << s
                            << " onto " << b << " gives " << out << "; " << c.name << " " << c.got
                            << " is outside [" << c.allowed.lo << ", " << c.allowed.hi
                            << "] (exact " << c.allowed.exact << ")";
                    }
                }
            }
            EXPECT_EQ(failures, 0) << "channels outside the allowed range, opacity " << opacity
                                   << ", rgb_only " << rgb_only;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, TransferModeTest,
                         testing::Combine(testing::ValuesIn(kModes), testing::Bool()),
                         [](const testing::TestParamInfo<TransferModeTest::ParamType>& p) {
                             return std::string(std::get<0>(p.param).name) +
                                    (std::get<1>(p.param) ? "_16bit" : "_8bit");
                         });

// A 16-bit world should never hold values above 32768, nor opacity16 exceed
// it; where one does, every mode reads it as full scale rather than as more
// than opaque or brighter than white.
TEST(TransferOverRange, SixteenBitValuesAboveFullScaleActAsFullScale) {
    struct Pair {
        Px src, dst;
        A_u_short opacity16;
    };
    auto clamp = [](const Px& p) {
        auto c = [](int v) { return std::min(v, PF_MAX_CHAN16); };
        return Px{c(p.alpha), c(p.red), c(p.green), c(p.blue)};
    };
    auto composite = [](PF_TransferMode mode, const Pair& in) {
        GuardedWorld src(1, 1, true);
        GuardedWorld dst(1, 1, true);
        src.Set(0, 0, in.src);
        dst.Set(0, 0, in.dst);
        PF_CompositeMode m{};
        m.xfer = mode;
        m.opacity16 = in.opacity16;
        EXPECT_EQ(TransferPixels(*src, nullptr, m, 0, 0, *dst), PF_Err_NONE);
        return dst.Get(0, 0);
    };
    const Pair over_range[] = {
        {{40000, 65535, 32769, 0}, {16384, 40000, 100, 65535}, 20000},
        {{65535, 0, 50000, 32768}, {0, 65535, 65535, 65535}, 20000},
        {{20000, 30000, 1000, 32768}, {30000, 500, 32768, 7}, 65535},
    };
    for (const ModeCase& mode : kModes) {
        for (const Pair& in : over_range) {
            const Pair in_range{clamp(in.src), clamp(in.dst),
                                std::min<A_u_short>(in.opacity16, PF_MAX_CHAN16)};
            EXPECT_EQ(composite(mode.mode, in), composite(mode.mode, in_range))
                << mode.name << ": source " << in.src << " onto " << in.dst << ", opacity16 "
                << in.opacity16;
        }
    }
}

}  // namespace
}  // namespace refhost::test
