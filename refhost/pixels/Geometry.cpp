/*
 * Checks world records and cuts a requested copy down to the pixels present on both sides, reading
 * only sizes and pointers, never pixels. Place treats x and y independently: each axis becomes a
 * destination-minus-source offset, ClipAxis intersects the intervals in source coordinates, and
 * adding the offset back gives the destination corner. Clipping takes width and height as they
 * are, so IsUsableWorld has to come first.
 */
#include "refhost/pixels/Geometry.h"

#include <algorithm>
#include <cstdlib>

#include "refhost/world/World.h"

namespace refhost::pixels {

bool IsUsableWorld(const PF_EffectWorld& world) {
    if (world.width < 0 || world.height < 0) {
        return false;
    }
    // Tested before data, so an empty world passes even with a null pointer.
    if (world.width == 0 || world.height == 0) {
        return true;
    }
    if (world.data == nullptr) {
        return false;
    }
    const long long row_span =
        static_cast<long long>(world.width) * static_cast<long long>(PixelBytes(world));
    // A single row has no neighbour to overlap, so its rowbytes is ignored; the absolute value
    // admits negative rowbytes.
    return world.height == 1 || std::llabs(static_cast<long long>(world.rowbytes)) >= row_span;
}

bool SameDepth(const PF_EffectWorld& a, const PF_EffectWorld& b) { return IsDeep(a) == IsDeep(b); }

PF_Rect ClipToWorld(const PF_Rect* rect, const PF_EffectWorld& world) {
    const PF_Rect bounds = Bounds(world);
    if (rect == nullptr) {
        return bounds;
    }
    PF_Rect clipped{std::max(rect->left, bounds.left), std::max(rect->top, bounds.top),
                    std::min(rect->right, bounds.right), std::min(rect->bottom, bounds.bottom)};
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) {
        return PF_Rect{0, 0, 0, 0};
    }
    return clipped;
}

namespace {

// One axis of Place: the source interval [lo, hi) shifted by offset must lie
// within [limit_lo, limit_hi). Returns the clipped source interval.
struct Interval {
    long long lo;
    long long hi;
};

Interval ClipAxis(long long from_lo, long long from_hi, long long bounds_lo, long long bounds_hi,
                  long long offset, long long limit_lo, long long limit_hi) {
    // Subtracting offset brings the destination limit into source coordinates. Source [0, 10),
    // bounds [0, 8), offset -3 and limit [0, 100) give [3, 8), landing on [0, 5).
    const long long lo = std::max({from_lo, bounds_lo, limit_lo - offset});
    const long long hi = std::min({from_hi, bounds_hi, limit_hi - offset});
    // Disjoint intervals would leave hi below lo; raising it makes hi == lo the one sign of
    // emptiness, which Place tests.
    return Interval{lo, std::max(lo, hi)};
}

}  // namespace

Placement Place(const PF_Rect& from, const PF_Rect& src_bounds, long long to_x, long long to_y,
                const PF_Rect& dst_limit) {
    const long long offset_x = to_x - from.left;
    const long long offset_y = to_y - from.top;
    const Interval x = ClipAxis(from.left, from.right, src_bounds.left, src_bounds.right, offset_x,
                                dst_limit.left, dst_limit.right);
    const Interval y = ClipAxis(from.top, from.bottom, src_bounds.top, src_bounds.bottom, offset_y,
                                dst_limit.top, dst_limit.bottom);
    // Returning here also keeps an empty interval's lo, possibly outside A_long, from the casts
    // below.
    if (x.hi == x.lo || y.hi == y.lo) {
        return Placement{};
    }
    // Every value below lies within one of the rectangles, so fits in A_long.
    Placement placed;
    placed.src_left = static_cast<A_long>(x.lo);
    placed.src_top = static_cast<A_long>(y.lo);
    placed.dst_left = static_cast<A_long>(x.lo + offset_x);
    placed.dst_top = static_cast<A_long>(y.lo + offset_y);
    placed.width = static_cast<A_long>(x.hi - x.lo);
    placed.height = static_cast<A_long>(y.hi - y.lo);
    return placed;
}

}  // namespace refhost::pixels
