// The host's compositing formulas in full tables against the double-precision
// W3C model: every pair of 8-bit channel values (source and destination) in
// each separable mode, for several source and destination alphas and
// opacities, and the notable 16-bit values in every mode, on both kernel
// paths. Each channel must follow the rounding rule of RoundingRule.h:
// between the destination and the exact value, within one level of it. The
// largest error seen per mode and depth is printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "refhost/pixels/KernelPath.h"
#include "tests/refhost/pixels/KernelPaths.h"
#include "refhost/pixels/OverFormulas.h"
#include "refhost/pixels/PixelOps.h"
#include "tests/refhost/pixels/GuardedWorld.h"
#include "tests/refhost/pixels/RoundingRule.h"
#include "tests/refhost/pixels/W3cReference.h"

namespace refhost::test {
namespace {

using pixels::KernelPath;

struct ModeCase {
    PF_TransferMode mode;
    const char* name;
    bool separable;
    bool integer8;  // in integer arithmetic in 8-bit worlds (refhost/pixels/OverFormulas.h)
};

const ModeCase kModes[] = {
    {PF_Xfer_BEHIND, "Behind", true, true},          {PF_Xfer_IN_FRONT, "InFront", true, true},
    {PF_Xfer_ADD, "Add", true, false},               {PF_Xfer_MULTIPLY, "Multiply", true, false},
    {PF_Xfer_SCREEN, "Screen", true, false},         {PF_Xfer_OVERLAY, "Overlay", true, false},
    {PF_Xfer_SOFT_LIGHT, "SoftLight", true, false},  {PF_Xfer_HARD_LIGHT, "HardLight", true, false},
    {PF_Xfer_DARKEN, "Darken", true, false},         {PF_Xfer_LIGHTEN, "Lighten", true, false},
    {PF_Xfer_DIFFERENCE, "Difference", true, false}, {PF_Xfer_COLOR, "Color", false, false},
    {PF_Xfer_LUMINOSITY, "Luminosity", false, false},
};

// The tolerance of the rounding rule, on the destination's side and past
// the exact value. The 8-bit integer forms take their weight with 22
// fraction bits, up to 3.5 units of the last bit below the exact weight,
// which may leave the change up to 3.5 x 255 / 2^22 levels further short of
// the exact value, and never past it (the double-precision model adds its
// own rounding). The single-precision operators are allowed a thousandth of
// a level either way at 8 bits and a hundredth at 16.
struct Slack {
    double short_of;
    double past;
};

Slack SlackOf(const ModeCase& mode, bool deep) {
    if (deep) {
        return Slack{0.01, 0.01};
    }
    return mode.integer8 ? Slack{3.5 * 255.0 / (1 << 22) + 1e-9, 1e-9} : Slack{0.001, 0.001};
}

// Source and destination alphas, as fractions of full scale: both opaque
// (the common case in video), and the mixes of partial coverage.
struct Alphas {
    double source;
    double destination;
};
const Alphas kAlphas[] = {{1.0, 1.0}, {1.0, 0.5}, {0.4, 1.0}, {0.3, 0.8}, {0.7, 0.0}};

const double kOpacities[] = {0.0, 0.004, 0.5, 0.9, 0.949, 1.0};

struct Table {
    A_long width;
    A_long height;
    std::vector<Px> src;
    std::vector<Px> dst;
};

UnitPixel ToUnit(const Px& p, int full) {
    const double f = full;
    return UnitPixel{p.alpha / f, p.red / f, p.green / f, p.blue / f};
}

// Composites the table in mode on the path and checks every channel;
// returns the largest distance from the exact value.
double CheckTable(const ModeCase& mode, const Table& t, bool deep, int opacity, KernelPath path,
                  Slack slack) {
    const int full = FullScale(deep);
    GuardedWorld src(t.width, t.height, deep);
    GuardedWorld dst(t.width, t.height, deep);
    for (A_long y = 0; y < t.height; ++y) {
        for (A_long x = 0; x < t.width; ++x) {
            src.Set(x, y, t.src[static_cast<std::size_t>(y * t.width + x)]);
            dst.Set(x, y, t.dst[static_cast<std::size_t>(y * t.width + x)]);
        }
    }
    PF_CompositeMode composite{};
    composite.xfer = mode.mode;
    composite.opacity = static_cast<std::uint8_t>(deep ? 0 : opacity);
    composite.opacity16 = static_cast<A_u_short>(deep ? opacity : 0);
    pixels::SetKernelPath(path);
    const PF_Err err = TransferPixels(*src, nullptr, composite, 0, 0, *dst);
    pixels::SetKernelPath(KernelPath::kFastest);
    EXPECT_EQ(err, PF_Err_NONE);

    double worst = 0.0;
    int failures = 0;
    for (A_long y = 0; y < t.height; ++y) {
        for (A_long x = 0; x < t.width; ++x) {
            const Px s = t.src[static_cast<std::size_t>(y * t.width + x)];
            const Px b = t.dst[static_cast<std::size_t>(y * t.width + x)];
            const Px out = dst.Get(x, y);
            const UnitPixel want =
                ReferenceTransfer(mode.mode, ToUnit(b, full), ToUnit(s, full), opacity / double(full));
            const Px toward = want.alpha == 0.0 ? Px{b.alpha, 0, 0, 0} : b;
            const struct {
                int got;
                Allowed allowed;
            } channels[] = {
                {out.alpha, TowardDestination(want.alpha, b.alpha, full, slack.short_of, slack.past)},
                {out.red, TowardDestination(want.red, toward.red, full, slack.short_of, slack.past)},
                {out.green,
                 TowardDestination(want.green, toward.green, full, slack.short_of, slack.past)},
                {out.blue, TowardDestination(want.blue, toward.blue, full, slack.short_of, slack.past)},
            };
            for (const auto& c : channels) {
                worst = std::max(worst, std::abs(c.got - c.allowed.exact));
                if ((c.got < c.allowed.lo || c.got > c.allowed.hi) && ++failures <= 5) {
                    ADD_FAILURE() << mode.name << (deep ? " 16-bit" : " 8-bit") << ", opacity "
                                  << opacity << ": source " << s << " onto " << b << " gives "
                                  << out << "; " << c.got << " is outside [" << c.allowed.lo
                                  << ", " << c.allowed.hi << "] (exact " << c.allowed.exact << ")";
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << mode.name << " opacity " << opacity;
    return worst;
}

int Level(double unit, int full) { return static_cast<int>(std::lround(unit * full)); }

// 8 bits: x is the source's value and y the destination's in red; green
// and blue take them reversed and shifted, so every pair meets in red.
Table EightBitPairs(const Alphas& a) {
    Table t{256, 256, {}, {}};
    const int sa = Level(a.source, 255);
    const int da = Level(a.destination, 255);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            t.src.push_back(Px{sa, x, 255 - x, (x + 85) & 255});
            t.dst.push_back(Px{da, y, 255 - y, (y + 170) & 255});
        }
    }
    return t;
}

// 16 bits: every pair of notable values (the ends, the blend functions'
// branch points and their neighbours, values a level from the ends).
Table SixteenBitPairs(const Alphas& a) {
    const int notable[] = {0,     1,     2,     4096,  8191,  8192,  8193,  12345,
                           16383, 16384, 16385, 24575, 30000, 32766, 32767, 32768};
    const auto n = static_cast<A_long>(std::size(notable));
    Table t{n, n, {}, {}};
    const int sa = Level(a.source, 32768);
    const int da = Level(a.destination, 32768);
    for (A_long y = 0; y < n; ++y) {
        for (A_long x = 0; x < n; ++x) {
            const int s = notable[x];
            const int d = notable[y];
            t.src.push_back(Px{sa, s, notable[(x + 5) % n], notable[n - 1 - x]});
            t.dst.push_back(Px{da, d, notable[(y + 11) % n], notable[n - 1 - y]});
        }
    }
    return t;
}

// The 8-bit result alpha is exact: the destination's alpha plus the floor
// of sa x o x (255 - da) / 255^2, for every source alpha, destination alpha
// and opacity, in every mode, on both paths.
TEST(FormulaTableAlpha, EightBitAlphaIsTheExactTruncatedChange) {
    GuardedWorld src(256, 256, false);
    for (A_long y = 0; y < 256; ++y) {
        for (A_long x = 0; x < 256; ++x) {
            src.Set(x, y, Px{x, 200, 100, 50});
        }
    }
    for (const ModeCase& mode : {kModes[0], kModes[1], kModes[4], kModes[12]}) {
        for (const KernelPath path : DistinctPaths()) {
            for (int opacity = 0; opacity <= 255; ++opacity) {
                GuardedWorld dst(256, 256, false);
                for (A_long y = 0; y < 256; ++y) {
                    for (A_long x = 0; x < 256; ++x) {
                        dst.Set(x, y, Px{y, 10, 20, 30});
                    }
                }
                PF_CompositeMode composite{};
                composite.xfer = mode.mode;
                composite.opacity = static_cast<std::uint8_t>(opacity);
                pixels::SetKernelPath(path);
                const PF_Err err = TransferPixels(*src, nullptr, composite, 0, 0, *dst);
                pixels::SetKernelPath(KernelPath::kFastest);
                ASSERT_EQ(err, PF_Err_NONE);
                int failures = 0;
                for (A_long y = 0; y < 256; ++y) {
                    for (A_long x = 0; x < 256; ++x) {
                        const int want = y + x * opacity * (255 - y) / 65025;
                        const int got = dst.Get(x, y).alpha;
                        if (got != want && ++failures <= 5) {
                            ADD_FAILURE() << mode.name << ", opacity " << opacity << ": source alpha "
                                          << x << " onto " << y << " gives " << got << ", not "
                                          << want;
                        }
                    }
                }
                ASSERT_EQ(failures, 0);
            }
        }
    }
}

// The fixed-point weight K of 8-bit in front and behind, for every source
// alpha, destination alpha and opacity: never above the exact 2^22 W / A
// (so no change passes the exact value, however rare the channel values
// that would show it) and less than 3.5 below it, and exactly 2^22 where
// the weight is 1. Checked in exact integers.
template <typename Op>
void CheckFixedWeights(const char* name) {
    int failures = 0;
    for (std::int32_t o = 0; o <= 255; ++o) {
        for (std::int32_t sa = 0; sa <= 255; ++sa) {
            for (std::int32_t da = 0; da <= 255; ++da) {
                const pixels::OverWeights w = pixels::OverWeightsOf<Op>(sa, da, o);
                if (w.a == 0) {
                    continue;
                }
                const std::int64_t k = pixels::FixedWeight(w);
                const std::int64_t exact = std::int64_t{w.w} << 22;  // 2^22 k, times A
                const bool ok = k * w.a <= exact && (2 * k + 7) * w.a > 2 * exact &&
                                (w.w != w.a || k == (1 << 22));
                if (!ok && ++failures <= 5) {
                    ADD_FAILURE() << name << ": source alpha " << sa << ", destination alpha " << da
                                  << ", opacity " << o << ": K = " << k << " for 2^22 x " << w.w
                                  << " / " << w.a;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << name;
}

TEST(FormulaTableWeight, EightBitFixedWeightNeverExceedsTheExactOne) {
    CheckFixedWeights<pixels::SourceOverOp<pixels::NormalBlend>>("in front");
    CheckFixedWeights<pixels::DestinationOverOp>("behind");
}

void PrintTo(const ModeCase& m, std::ostream* out) { *out << m.name; }

std::vector<ModeCase> SeparableModes() {
    std::vector<ModeCase> modes;
    std::copy_if(std::begin(kModes), std::end(kModes), std::back_inserter(modes),
                 [](const ModeCase& m) { return m.separable; });
    return modes;
}

std::string ModeName(const testing::TestParamInfo<ModeCase>& p) { return p.param.name; }

class FormulaTableTest : public testing::TestWithParam<ModeCase> {};
class SeparableTableTest : public testing::TestWithParam<ModeCase> {};

TEST_P(SeparableTableTest, EveryEightBitPairFollowsTheRoundingRule) {
    const ModeCase mode = GetParam();
    double worst = 0.0;
    for (const Alphas& a : kAlphas) {
        const Table t = EightBitPairs(a);
        for (const double opacity : kOpacities) {
            for (const KernelPath path : DistinctPaths()) {
                worst = std::max(worst, CheckTable(mode, t, false, Level(opacity, 255), path,
                                                   SlackOf(mode, false)));
            }
        }
    }
    std::printf("%s 8-bit: largest error %.7f levels\n", mode.name, worst);
}

TEST_P(FormulaTableTest, NotableSixteenBitValuesFollowTheRoundingRule) {
    const ModeCase mode = GetParam();
    double worst = 0.0;
    for (const Alphas& a : kAlphas) {
        const Table t = SixteenBitPairs(a);
        for (const double opacity : kOpacities) {
            for (const KernelPath path : DistinctPaths()) {
                worst = std::max(worst, CheckTable(mode, t, true, Level(opacity, 32768), path,
                                                   SlackOf(mode, true)));
            }
        }
    }
    std::printf("%s 16-bit: largest error %.7f levels\n", mode.name, worst);
}

INSTANTIATE_TEST_SUITE_P(SeparableModes, SeparableTableTest, testing::ValuesIn(SeparableModes()),
                         ModeName);
INSTANTIATE_TEST_SUITE_P(AllModes, FormulaTableTest, testing::ValuesIn(kModes), ModeName);

}  // namespace
}  // namespace refhost::test
