// Where transfer_rect reads and writes, and what it refuses.
//
// The placement cases use opaque sources in front at full opacity, where
// the result is exactly the source pixel, so they test geometry alone: each
// destination pixel either receives the source pixel that the placement maps
// onto it or is left as it was, nothing outside either world is touched, and
// the source is unchanged.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <random>
#include <vector>

#include "refhost/pixels/PixelOps.h"
#include "tests/refhost/pixels/GuardedWorld.h"

namespace refhost::test {
namespace {

// Checks the geometry and the refusals of TransferPixels on small guarded worlds filled with
// seeded random pixels. The placement test runs each table entry in both depths and compares every
// destination pixel with what Landing, an independent per-pixel model of the mapping, predicts
// from the source and a snapshot taken before the call. The refusal tests pass a mode or a world
// that must be rejected and compare the destination with its earlier snapshot.
struct PlacementCase {
    const char* name;
    A_long src_width, src_height;
    std::optional<PF_Rect> src_rect;
    A_long dest_x, dest_y;
    A_long dst_width, dst_height;
    Rows src_rows = Rows::kPadded;
    Rows dst_rows = Rows::kPadded;
};

// Entries that leave out the last two fields use padded rows in both worlds. Cases that map
// nothing onto the destination, such as the inverted rect or the zero-width source, must still
// succeed and leave it unchanged.
const PlacementCase kPlacements[] = {
    {"same size at origin", 7, 5, std::nullopt, 0, 0, 7, 5, Rows::kPacked, Rows::kPacked},
    {"source larger than destination", 12, 9, std::nullopt, 0, 0, 5, 4},
    {"negative offset", 7, 5, std::nullopt, -3, -2, 6, 6, Rows::kReversed, Rows::kPadded},
    {"past right and bottom", 7, 5, std::nullopt, 4, 3, 8, 6, Rows::kPadded, Rows::kReversed},
    {"source rect inside, offset", 9, 8, PF_Rect{2, 3, 6, 7}, 1, 2, 8, 8},
    {"source rect partly outside the source", 6, 5, PF_Rect{-2, -1, 9, 7}, 3, 1, 10, 9,
     Rows::kReversed, Rows::kReversed},
    {"source rect partly outside, negative offset", 6, 5, PF_Rect{-3, 2, 4, 9}, -2, -4, 6, 6},
    {"entirely to the right", 5, 5, std::nullopt, 6, 0, 6, 6},
    {"entirely above", 5, 5, std::nullopt, 0, -5, 6, 6},
    {"offsets at the limits", 5, 5, std::nullopt, INT_MAX, INT_MIN, 6, 6},
    {"source rect at the limits", 5, 5, PF_Rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, 0, 6, 6},
    {"source rect from the far left, placed just inside", 5, 5, PF_Rect{INT_MIN, 0, 3, 4},
     INT_MIN + 1, 0, 6, 6},
    {"source rect from the far left, placed at the far right", 5, 5,
     PF_Rect{INT_MIN, 0, INT_MAX, 5}, INT_MAX, 0, 6, 6},
    {"inverted source rect", 5, 5, PF_Rect{4, 4, 1, 1}, 0, 0, 6, 6},
    {"zero-width source", 0, 5, std::nullopt, 0, 0, 6, 6},
    {"zero-height destination", 5, 5, std::nullopt, 0, 0, 6, 0},
    {"one row, one column", 1, 1, std::nullopt, 2, 3, 4, 4},
};

// The source pixel that lands on destination (x, y), if any: the placement
// maps the source rect's top-left to (dest_x, dest_y).
std::optional<Px> Landing(const PlacementCase& c, const GuardedWorld& src, A_long x, A_long y) {
    // Without a source rect the whole source is placed, matching the null rect the test passes to
    // TransferPixels.
    const PF_Rect rect = c.src_rect.value_or(PF_Rect{0, 0, c.src_width, c.src_height});
    // Widening before subtracting keeps the extreme offsets from overflowing 32 bits. With dest_x
    // at INT_MIN + 1 and rect.left at INT_MIN, x = 0 gives -1 and x = 1 gives 0, so destination
    // columns 1 to 3 receive source columns 0 to 2.
    const long long sx = static_cast<long long>(x) - c.dest_x + rect.left;
    const long long sy = static_cast<long long>(y) - c.dest_y + rect.top;
    // Right and bottom are exclusive, so an inverted rect such as left 4, right 1 contains no
    // pixel.
    const bool in_rect = sx >= rect.left && sx < rect.right && sy >= rect.top && sy < rect.bottom;
    // The rect may reach beyond the source. With left -2 placed at x = 3, source column 0 lands on
    // x = 5, and columns 3 and 4 stay as they were.
    const bool in_world = sx >= 0 && sx < c.src_width && sy >= 0 && sy < c.src_height;
    if (!in_rect || !in_world) {
        return std::nullopt;
    }
    return src.Get(static_cast<A_long>(sx), static_cast<A_long>(sy));
}

class TransferPlacementTest : public testing::TestWithParam<bool> {};

TEST_P(TransferPlacementTest, WritesExactlyTheMappedPixels) {
    const bool deep = GetParam();
    std::mt19937 rng(7);
    for (const PlacementCase& c : kPlacements) {
        SCOPED_TRACE(c.name);
        GuardedWorld src(c.src_width, c.src_height, deep, c.src_rows);
        GuardedWorld dst(c.dst_width, c.dst_height, deep, c.dst_rows);
        src.Randomize(rng);
        for (A_long y = 0; y < c.src_height; ++y) {
            for (A_long x = 0; x < c.src_width; ++x) {
                Px p = src.Get(x, y);
                // Partial alpha would blend in the destination, and Landing predicts only
                // unblended source pixels.
                p.alpha = src.full();
                src.Set(x, y, p);
            }
        }
        // Random destination content makes a pixel that was wrongly written, or wrongly skipped,
        // show up as a difference.
        dst.Randomize(rng);
        const std::vector<Px> src_before = src.Snapshot();
        const std::vector<Px> dst_before = dst.Snapshot();

        PF_CompositeMode mode{};
        mode.xfer = PF_Xfer_IN_FRONT;
        // Both opacity fields are at full scale because the same mode serves the 8-bit and the
        // 16-bit run.
        mode.opacity = PF_MAX_CHAN8;
        mode.opacity16 = PF_MAX_CHAN16;
        const PF_Rect* rect = c.src_rect ? &*c.src_rect : nullptr;
        // A failure here ends the test for this depth, so later placements are not tried.
        ASSERT_EQ(TransferPixels(*src, rect, mode, c.dest_x, c.dest_y, *dst), PF_Err_NONE);

        EXPECT_TRUE(src.GuardsIntact());
        EXPECT_TRUE(dst.GuardsIntact());
        EXPECT_EQ(src.Snapshot(), src_before);
        for (A_long y = 0; y < c.dst_height; ++y) {
            for (A_long x = 0; x < c.dst_width; ++x) {
                // Snapshots are indexed row by row without padding, whatever the row layout: in a
                // world 8 wide, (3, 2) is entry 19.
                const Px before = dst_before[static_cast<std::size_t>(y * c.dst_width + x)];
                EXPECT_EQ(dst.Get(x, y), Landing(c, src, x, y).value_or(before))
                    << "at (" << x << ", " << y << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, TransferPlacementTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                             return p.param ? "16bit" : "8bit";
                         });

// Calls refused with PF_Err_BAD_CALLBACK_PARAM; none may change the
// destination.

TEST(TransferRefusals, UnknownModesAreRefusedAndChangeNothing) {
    // Values between and beyond the supported modes, including negative ones and the lowest int.
    const PF_TransferMode unknown[] = {0, 3, 13, 14, 17, -1, 1 << 20, INT_MIN};
    std::mt19937 rng(11);
    for (const bool deep : {false, true}) {
        // Worlds of equal size and depth leave the mode as the only reason to refuse.
        GuardedWorld src(4, 3, deep);
        GuardedWorld dst(4, 3, deep);
        src.Randomize(rng);
        dst.Randomize(rng);
        const std::vector<Px> before = dst.Snapshot();
        for (const PF_TransferMode m : unknown) {
            // The query and the transfer itself must agree on which modes exist.
            EXPECT_FALSE(IsSupportedTransferMode(m)) << "mode " << m;
            PF_CompositeMode mode{};
            mode.xfer = m;
            mode.opacity = PF_MAX_CHAN8;
            mode.opacity16 = PF_MAX_CHAN16;
            EXPECT_EQ(TransferPixels(*src, nullptr, mode, 0, 0, *dst), PF_Err_BAD_CALLBACK_PARAM)
                << "mode " << m;
            EXPECT_EQ(dst.Snapshot(), before) << "mode " << m;
        }
    }
}

// The counterpart of the refusal list: a mode dropped from the supported set fails here.
TEST(TransferRefusals, EveryNamedModeIsSupported) {
    for (const PF_TransferMode m :
         {PF_Xfer_BEHIND, PF_Xfer_IN_FRONT, PF_Xfer_ADD, PF_Xfer_MULTIPLY, PF_Xfer_SCREEN,
          PF_Xfer_OVERLAY, PF_Xfer_SOFT_LIGHT, PF_Xfer_HARD_LIGHT, PF_Xfer_DARKEN, PF_Xfer_LIGHTEN,
          PF_Xfer_DIFFERENCE, PF_Xfer_COLOR, PF_Xfer_LUMINOSITY}) {
        EXPECT_TRUE(IsSupportedTransferMode(m)) << "mode " << m;
    }
}

TEST(TransferRefusals, MismatchedDepthsAndBrokenWorldsAreRefused) {
    std::mt19937 rng(13);
    GuardedWorld shallow(4, 3, false);
    GuardedWorld deep(4, 3, true);
    shallow.Randomize(rng);
    deep.Randomize(rng);
    PF_CompositeMode mode{};
    mode.xfer = PF_Xfer_IN_FRONT;
    mode.opacity = PF_MAX_CHAN8;
    mode.opacity16 = PF_MAX_CHAN16;

    struct Refusal {
        const char* name;
        // Held by value, so one field can be broken without altering the guarded world it was
        // copied from; the destination stays a pointer because its snapshot is needed.
        PF_EffectWorld src;
        GuardedWorld* dst;
    };
    PF_EffectWorld negative_width = *shallow;
    negative_width.width = -1;
    PF_EffectWorld no_pixels = *shallow;
    no_pixels.data = nullptr;
    PF_EffectWorld overlapping_rows = *shallow;
    // Four 8-bit pixels take 16 bytes, so with a stride of 4 the second row would start inside the
    // first.
    overlapping_rows.rowbytes = 4;
    const Refusal refusals[] = {
        {"8-bit onto 16-bit", *shallow, &deep},           {"16-bit onto 8-bit", *deep, &shallow},
        {"negative width", negative_width, &shallow},     {"pixels missing", no_pixels, &shallow},
        {"rows overlapping", overlapping_rows, &shallow},
    };
    for (const Refusal& r : refusals) {
        // Taken anew for each case because the destination alternates between the two worlds.
        const std::vector<Px> before = r.dst->Snapshot();
        // The first dereference reaches the GuardedWorld, the second the effect world it wraps.
        EXPECT_EQ(TransferPixels(r.src, nullptr, mode, 0, 0, **r.dst), PF_Err_BAD_CALLBACK_PARAM)
            << r.name;
        EXPECT_EQ(r.dst->Snapshot(), before) << r.name;
    }
}

}  // namespace
}  // namespace refhost::test
