// Where a pixel operation may read and write: checks of world records and
// clipping of rectangles and placements to worlds. Every pixel operation goes
// through these before touching memory, so no size, rectangle or offset can
// reach outside a world. Arithmetic is done in 64 bits, so offsets near the
// limits of A_long cannot overflow.
#ifndef VORLANT_REFHOST_PIXELS_GEOMETRY_H
#define VORLANT_REFHOST_PIXELS_GEOMETRY_H

#include "host/PF_World.h"

namespace refhost::pixels {

// True when the record describes pixels that may be addressed: width and
// height not negative and, when it has any pixel, data present and rows at
// least width x pixel size apart (so rows do not overlap). A world with zero
// width or height is usable and has no pixels.
bool IsUsableWorld(const PF_EffectWorld& world);

// True when both worlds have the same depth.
bool SameDepth(const PF_EffectWorld& a, const PF_EffectWorld& b);

// rect (the whole world when null) intersected with the world's bounds. A
// rectangle with right <= left or bottom <= top gives an empty result.
PF_Rect ClipToWorld(const PF_Rect* rect, const PF_EffectWorld& world);

// A block of pixels to process: its top-left corner in the source and in the
// destination, and its size (both zero or both positive).
struct Placement {
    A_long src_left = 0;
    A_long src_top = 0;
    A_long dst_left = 0;
    A_long dst_top = 0;
    A_long width = 0;
    A_long height = 0;

    bool Empty() const { return width == 0 || height == 0; }
};

// Places from (a rectangle in source coordinates, not yet clipped) with its
// top-left corner at (to_x, to_y) in the destination, and clips the result
// to src_bounds on the source side and to dst_limit on the destination side.
// Pixels of from that are clipped away on the source side move the
// destination corner with them, so every pixel keeps its place.
Placement Place(const PF_Rect& from, const PF_Rect& src_bounds, long long to_x, long long to_y,
                const PF_Rect& dst_limit);

// The bounds of a world: (0, 0, width, height).
inline PF_Rect Bounds(const PF_EffectWorld& world) {
    return PF_Rect{0, 0, world.width, world.height};
}

}  // namespace refhost::pixels

#endif
