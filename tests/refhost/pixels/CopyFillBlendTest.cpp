// copy, fill and blend, checked exactly in both depths: what lands where,
// what is left alone, and that nothing outside a world is touched, over
// packed, padded and bottom-up rows and worlds of different sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "refhost/pixels/PixelOps.h"
#include "tests/refhost/pixels/GuardedWorld.h"

namespace refhost::test {
namespace {

// Runs the pixel operations on random worlds and compares each destination pixel with a value
// computed independently from snapshots taken before the call. Tables of sizes, rectangles and row
// layouts supply the cases, and the bool parameter of the suites runs them at 8 bits (false) and
// 16 bits (true). Rectangles are half-open, so right and bottom are excluded and an inverted one
// contains no pixel. The order within a test matters: randomize, snapshot, call, then compare,
// because a destination may share its pixels with a source.
bool Inside(const PF_Rect& r, long long x, long long y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Position of a pixel in a snapshot, which is stored row by row from the top whatever the world's
// row layout: (2, 1) at width 5 is 7. The width must be that of the world the snapshot came from,
// not of the world being compared.
std::size_t Index(A_long x, A_long y, A_long width) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
}

// copy ---------------------------------------------------------------------

struct CopyCase {
    const char* name;
    A_long src_width, src_height;
    A_long dst_width, dst_height;
    // When empty, the test passes a null pointer and expects the whole source to be used.
    std::optional<PF_Rect> src_rect;
    // Does two jobs: its top left corner says where the source rectangle's corner lands, and its
    // edges limit what may be written. When empty, the whole destination is expected.
    std::optional<PF_Rect> dst_rect;
    Rows src_rows = Rows::kPadded;
    Rows dst_rows = Rows::kPadded;
};

// In the case placed by a destination rect, source (2, 1) lands on (3, 2) and the 4 x 4 block ends
// at (6, 5). Pixel (7, 2) is inside the destination rect but maps to source column 6, outside the
// source rect, so it keeps its old value.
const CopyCase kCopies[] = {
    {"same size", 6, 4, 6, 4, {}, {}, Rows::kPacked, Rows::kPacked},
    {"source larger", 9, 7, 5, 3, {}, {}, Rows::kPadded, Rows::kReversed},
    {"destination larger", 4, 3, 7, 6, {}, {}, Rows::kReversed, Rows::kPacked},
    {"source rect placed by destination rect", 8, 6, 9, 7, PF_Rect{2, 1, 6, 5},
     PF_Rect{3, 2, 9, 7}},
    {"source rect partly outside the source", 5, 4, 8, 8, PF_Rect{-2, -1, 7, 3},
     PF_Rect{1, 1, 8, 8}, Rows::kReversed, Rows::kReversed},
    {"destination rect smaller than the source", 8, 8, 8, 8, {}, PF_Rect{1, 2, 4, 5}},
    {"destination rect partly outside the destination", 6, 6, 5, 5, {}, PF_Rect{-2, -3, 4, 9}},
    {"destination rect at the limits", 6, 6, 5, 5, {}, PF_Rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
    {"inverted source rect", 6, 6, 6, 6, PF_Rect{5, 5, 2, 2}, {}},
    {"zero-width source", 0, 4, 5, 5, {}, {}},
    {"zero-height destination", 5, 5, 5, 0, {}, {}},
};

class CopyTest : public testing::TestWithParam<bool> {};

TEST_P(CopyTest, CopiesTheCommonAreaAndLeavesTheRest) {
    const bool deep = GetParam();
    // The fixed seed gives the same pixels on each run, so a failure can be reproduced.
    std::mt19937 rng(3);
    for (const CopyCase& c : kCopies) {
        SCOPED_TRACE(c.name);
        GuardedWorld src(c.src_width, c.src_height, deep, c.src_rows);
        GuardedWorld dst(c.dst_width, c.dst_height, deep, c.dst_rows);
        src.Randomize(rng);
        dst.Randomize(rng);
        const std::vector<Px> src_before = src.Snapshot();
        const std::vector<Px> dst_before = dst.Snapshot();

        // The optionals become pointers into the case table, or null where the case has no
        // rectangle.
        ASSERT_EQ(CopyPixels(*src, *dst, c.src_rect ? &*c.src_rect : nullptr,
                             c.dst_rect ? &*c.dst_rect : nullptr),
                  PF_Err_NONE);

        EXPECT_TRUE(src.GuardsIntact());
        EXPECT_TRUE(dst.GuardsIntact());
        EXPECT_EQ(src.Snapshot(), src_before);
        // The rectangles are deliberately left unclipped, because clipping them first would shift
        // the mapping. With a source rect starting at (-2, -1) and a destination rect at (1, 1),
        // source (0, 0) must land on (3, 2), not on (1, 1).
        const PF_Rect from = c.src_rect.value_or(PF_Rect{0, 0, c.src_width, c.src_height});
        const PF_Rect limit = c.dst_rect.value_or(PF_Rect{0, 0, c.dst_width, c.dst_height});
        const PF_Rect src_bounds{0, 0, c.src_width, c.src_height};
        for (A_long y = 0; y < c.dst_height; ++y) {
            for (A_long x = 0; x < c.dst_width; ++x) {
                // Needs 64 bits: with left at INT_MIN, x = 0 maps to 2147483648, which overflows a
                // 32-bit value. That column is outside the source, so the case at the limits
                // expects nothing to be copied.
                const long long sx = static_cast<long long>(x) - limit.left + from.left;
                const long long sy = static_cast<long long>(y) - limit.top + from.top;
                // All three tests are needed, since a source rect may reach beyond the source
                // itself. The destination's own bounds are covered by the loops.
                const bool copied =
                    Inside(limit, x, y) && Inside(from, sx, sy) && Inside(src_bounds, sx, sy);
                const Px want = copied ? src.Get(static_cast<A_long>(sx), static_cast<A_long>(sy))
                                       : dst_before[Index(x, y, c.dst_width)];
                EXPECT_EQ(dst.Get(x, y), want) << "at (" << x << ", " << y << ")";
            }
        }
    }
}

// A block moved within one world, up or down, in either row order, must
// come out as if read completely before being written.
TEST_P(CopyTest, MovesWithinOneWorldAsIfReadFirst) {
    const bool deep = GetParam();
    struct Move {
        PF_Rect from;
        PF_Rect to;
    };
    // The first move goes down two rows, so copying from the top would overwrite row 2 before it
    // is read for row 4. The second goes up two rows and breaks a copy that starts at the bottom.
    // Reversed rows swap which of these orders matches rising memory addresses.
    const Move moves[] = {
        {PF_Rect{0, 0, 5, 6}, PF_Rect{1, 2, 8, 8}},
        {PF_Rect{1, 2, 6, 8}, PF_Rect{0, 0, 8, 8}},
    };
    std::mt19937 rng(5);
    for (const Rows rows : {Rows::kPadded, Rows::kReversed}) {
        for (const Move& m : moves) {
            GuardedWorld world(8, 8, deep, rows);
            world.Randomize(rng);
            const std::vector<Px> before = world.Snapshot();
            ASSERT_EQ(CopyPixels(*world, *world, &m.from, &m.to), PF_Err_NONE);
            EXPECT_TRUE(world.GuardsIntact());
            for (A_long y = 0; y < 8; ++y) {
                for (A_long x = 0; x < 8; ++x) {
                    const A_long sx = x - m.to.left + m.from.left;
                    const A_long sy = y - m.to.top + m.from.top;
                    const bool moved = Inside(m.to, x, y) && Inside(m.from, sx, sy);
                    // Both branches read the snapshot, because the world itself has already been
                    // changed by the move.
                    const Px want = moved ? before[Index(sx, sy, 8)] : before[Index(x, y, 8)];
                    EXPECT_EQ(world.Get(x, y), want)
                        << "at (" << x << ", " << y << "), rows reversed "
                        << (rows == Rows::kReversed) << ", moving to top " << m.to.top;
                }
            }
        }
    }
}

// Bool() yields false and true, and the function below turns them into readable suffixes in place
// of plain indexes.
INSTANTIATE_TEST_SUITE_P(Depths, CopyTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? "16bit" : "8bit";
                         });

// fill ---------------------------------------------------------------------

// An 8-bit value on the 16-bit scale, rounded to nearest.
int Widened(int v) { return static_cast<int>(std::lround(v * 32768.0 / 255.0)); }

struct FillCase {
    const char* name;
    A_long width, height;
    std::optional<PF_Rect> rect;
    // When empty, a null colour is passed, which is expected to clear all four channels, alpha
    // included.
    std::optional<PF_Pixel> color;
    Rows rows = Rows::kPadded;
};

// The rect partly outside, {-3, 2, 4, 12} in a 6 x 5 world, must fill columns 0 to 3 and rows 2 to
// 4 and nothing else.
const FillCase kFills[] = {
    {"whole world, null colour", 5, 4, {}, {}, Rows::kPacked},
    {"whole world, colour", 5, 4, {}, PF_Pixel{200, 1, 128, 255}, Rows::kReversed},
    {"rect inside", 7, 6, PF_Rect{1, 2, 5, 4}, PF_Pixel{255, 10, 20, 30}},
    {"rect partly outside", 6, 5, PF_Rect{-3, 2, 4, 12}, PF_Pixel{17, 0, 255, 99}, Rows::kReversed},
    {"rect at the limits", 4, 4, PF_Rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, PF_Pixel{1, 2, 3, 4}},
    {"inverted rect", 4, 4, PF_Rect{3, 3, 1, 1}, PF_Pixel{9, 9, 9, 9}},
    {"zero width", 0, 4, {}, PF_Pixel{9, 9, 9, 9}},
};

class FillTest : public testing::TestWithParam<bool> {};

TEST_P(FillTest, SetsTheClippedRectAndLeavesTheRest) {
    const bool deep = GetParam();
    std::mt19937 rng(17);
    for (const FillCase& c : kFills) {
        SCOPED_TRACE(c.name);
        GuardedWorld world(c.width, c.height, deep, c.rows);
        world.Randomize(rng);
        const std::vector<Px> before = world.Snapshot();
        ASSERT_EQ(FillPixels(*world, c.color ? &*c.color : nullptr, c.rect ? &*c.rect : nullptr),
                  PF_Err_NONE);
        EXPECT_TRUE(world.GuardsIntact());

        const PF_Pixel color = c.color.value_or(PF_Pixel{0, 0, 0, 0});
        // Eight-bit worlds take the colour as it is. In deep ones 128 becomes 16448 (from
        // 16448.25) and 1 becomes 129 (from 128.50).
        auto scaled = [deep](int v) { return deep ? Widened(v) : v; };
        const Px filled{scaled(color.alpha), scaled(color.red), scaled(color.green),
                        scaled(color.blue)};
        const PF_Rect rect = c.rect.value_or(PF_Rect{0, 0, c.width, c.height});
        for (A_long y = 0; y < c.height; ++y) {
            for (A_long x = 0; x < c.width; ++x) {
                // For the inverted rectangle no pixel is inside, so the whole world must equal its
                // snapshot.
                EXPECT_EQ(world.Get(x, y),
                          Inside(rect, x, y) ? filled : before[Index(x, y, c.width)])
                    << "at (" << x << ", " << y << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, FillTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? "16bit" : "8bit";
                         });

// Covers all 256 values, as a shortcut can be right at one end and wrong at the other: multiplying
// by 128 gives 32640 for 255 where 32768 is required. No value falls exactly halfway between two
// levels, because 255 is odd, so the rule for ties does not matter.
TEST(FillWidening, EveryEightBitValueRoundsToNearestOnTheDeepScale) {
    GuardedWorld world(1, 1, true);
    for (int v = 0; v <= 255; ++v) {
        const auto c = static_cast<std::uint8_t>(v);
        const PF_Pixel color{c, c, c, c};
        ASSERT_EQ(FillPixels(*world, &color, nullptr), PF_Err_NONE);
        const int w = Widened(v);
        // The parentheses around the Px value keep the macro from splitting it at its commas.
        EXPECT_EQ(world.Get(0, 0), (Px{w, w, w, w})) << "8-bit value " << v;
    }
}

// blend --------------------------------------------------------------------

enum class Alias { kNone, kDstIsSrc1, kDstIsSrc2 };

struct BlendCase {
    const char* name;
    // Width and height of the first source, the second source and the destination. For an aliased
    // case the last pair must repeat the size of the source it names, because the checks index the
    // destination's snapshot with it.
    A_long w1, h1, w2, h2, wd, hd;
    Alias alias;
    Rows rows1 = Rows::kPadded;
    Rows rows2 = Rows::kPadded;
    Rows rowsd = Rows::kPadded;
};

// With different sizes, 7 x 3 and 4 x 6 into 5 x 5, only the common 4 x 3 corner is blended.
// Column 4 and rows 3 and 4 of the destination must stay as they were.
const BlendCase kBlends[] = {
    {"same sizes", 6, 4, 6, 4, 6, 4, Alias::kNone, Rows::kPacked, Rows::kPacked, Rows::kPacked},
    {"different sizes", 7, 3, 4, 6, 5, 5, Alias::kNone, Rows::kReversed, Rows::kPadded,
     Rows::kReversed},
    {"destination is the first source", 5, 4, 6, 3, 5, 4, Alias::kDstIsSrc1},
    {"destination is the second source", 5, 4, 6, 3, 6, 3, Alias::kDstIsSrc2, Rows::kPadded,
     Rows::kReversed},
    {"zero width", 0, 4, 5, 5, 5, 5, Alias::kNone},
};

class BlendTest : public testing::TestWithParam<bool> {};

TEST_P(BlendTest, MixesTheCommonAreaExactly) {
    const bool deep = GetParam();
    // Ratios are 16.16 fixed point, so 0x10000 is 1.0 and 0x8000 one half. Values below 0 and
    // above 0x10000 are included to check that they act like the nearest end. At ratio 1 the
    // change is at most half a level even at 16 bits, so the first source must come through
    // unchanged.
    const PF_Fixed ratios[] = {INT_MIN, -1,     0,       1,       0x4000, 0x8000,
                               0xC001,  0xFFFF, 0x10000, 0x10001, INT_MAX};
    std::mt19937 rng(19);
    for (const BlendCase& c : kBlends) {
        for (const PF_Fixed ratio : ratios) {
            SCOPED_TRACE(testing::Message() << c.name << ", ratio " << ratio);
            GuardedWorld src1(c.w1, c.h1, deep, c.rows1);
            GuardedWorld src2(c.w2, c.h2, deep, c.rows2);
            GuardedWorld own_dst(c.wd, c.hd, deep, c.rowsd);
            // A reference, so that an aliased case really passes the same world twice. The
            // separate destination is still constructed then, but takes no part in the blend.
            GuardedWorld& dst = c.alias == Alias::kDstIsSrc1   ? src1
                                : c.alias == Alias::kDstIsSrc2 ? src2
                                                               : own_dst;
            src1.Randomize(rng);
            src2.Randomize(rng);
            // An aliased destination already got its random pixels as a source.
            if (c.alias == Alias::kNone) {
                dst.Randomize(rng);
            }
            // Taken before the call, since blending into a source destroys the values the expected
            // result is computed from.
            const std::vector<Px> a = src1.Snapshot();
            const std::vector<Px> b = src2.Snapshot();
            const std::vector<Px> dst_before = dst.Snapshot();

            ASSERT_EQ(BlendPixels(*src1, *src2, ratio, *dst), PF_Err_NONE);

            EXPECT_TRUE(src1.GuardsIntact());
            EXPECT_TRUE(src2.GuardsIntact());
            EXPECT_TRUE(dst.GuardsIntact());
            // A source that is also the destination is meant to change, so only the others are
            // compared with their snapshots.
            if (c.alias != Alias::kDstIsSrc1) {
                EXPECT_EQ(src1.Snapshot(), a);
            }
            if (c.alias != Alias::kDstIsSrc2) {
                EXPECT_EQ(src2.Snapshot(), b);
            }
            const double t = std::clamp(static_cast<double>(ratio) / 65536.0, 0.0, 1.0);
            // The change truncated toward zero: the result lies between p and
            // the exact value (which is exact in double: t is a multiple of
            // 2^-16).
            auto mix = [t](int p, int q) {
                // Truncation makes the result fall short on the first source's side in both
                // directions: at one half, 10 toward 13 gives 11 and 13 toward 10 gives 12.
                // Rounding down would give 11 for the second.
                return p + static_cast<int>(std::trunc((q - p) * t));
            };
            // The blended area is the overlap of all three worlds from their top left corners. A
            // zero width in one of them leaves it empty, and the destination must not change.
            const A_long w = std::min({c.w1, c.w2, c.wd});
            const A_long h = std::min({c.h1, c.h2, c.hd});
            for (A_long y = 0; y < c.hd; ++y) {
                for (A_long x = 0; x < c.wd; ++x) {
                    Px want = dst_before[Index(x, y, c.wd)];
                    if (x < w && y < h) {
                        // Each snapshot is indexed with its own world's width, which may differ
                        // from the destination's.
                        const Px p = a[Index(x, y, c.w1)];
                        const Px q = b[Index(x, y, c.w2)];
                        want = Px{mix(p.alpha, q.alpha), mix(p.red, q.red), mix(p.green, q.green),
                                  mix(p.blue, q.blue)};
                    }
                    EXPECT_EQ(dst.Get(x, y), want) << "at (" << x << ", " << y << ")";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, BlendTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? "16bit" : "8bit";
                         });

// copy and blend refuse worlds of different depths and change nothing.
TEST(DepthMismatch, CopyAndBlendAreRefused) {
    std::mt19937 rng(23);
    // All three worlds have the same size, so depth is the only thing that can cause a refusal.
    GuardedWorld shallow(4, 3, false);
    GuardedWorld deep(4, 3, true);
    GuardedWorld deep_dst(4, 3, true);
    shallow.Randomize(rng);
    deep.Randomize(rng);
    deep_dst.Randomize(rng);
    const std::vector<Px> shallow_before = shallow.Snapshot();
    const std::vector<Px> deep_dst_before = deep_dst.Snapshot();

    // Copy is tried in both directions, then blend with the odd depth as first source, second
    // source and destination in turn. In the last blend the two sources agree, so comparing only
    // them would miss it.
    EXPECT_EQ(CopyPixels(*shallow, *deep_dst, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(CopyPixels(*deep, *shallow, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(BlendPixels(*shallow, *deep, 0x8000, *deep_dst), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(BlendPixels(*deep, *shallow, 0x8000, *deep_dst), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(BlendPixels(*deep, *deep, 0x8000, *shallow), PF_Err_BAD_CALLBACK_PARAM);
    // These two worlds are the ones passed as destinations, so they are the ones a partly
    // completed call could have altered.
    EXPECT_EQ(shallow.Snapshot(), shallow_before);
    EXPECT_EQ(deep_dst.Snapshot(), deep_dst_before);
}

}  // namespace
}  // namespace refhost::test
