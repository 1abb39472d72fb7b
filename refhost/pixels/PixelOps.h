// The reference host's pixel operations, as pure functions on worlds in
// plain memory. The host's copy, fill, blend and transfer_rect callbacks are
// thin wrappers around these.
//
// Straight alpha throughout; full scale 255 (8-bit) and 32768 (16-bit);
// results clamped to the full scale. blend and transfer_rect round toward
// the destination (src1 for blend): the change from the destination is
// truncated, not the value, so each result lies between the destination and
// the exact value, within one level of it (docs/formulas.md). No size or
// rectangle ever causes a read or write outside a world. Worlds of different
// depths are refused with PF_Err_BAD_CALLBACK_PARAM, and so are records that
// cannot describe pixels (negative width or height, no data for a non-empty
// world, rows closer than width x pixel size); a refused call changes
// nothing. Rows may be padded and rowbytes negative; zero width or height is
// valid and does nothing. blend and transfer read 16-bit channels above
// 32768 as 32768; copy and fill move pixels as they are.
#ifndef VORLANT_REFHOST_PIXELS_PIXEL_OPS_H
#define VORLANT_REFHOST_PIXELS_PIXEL_OPS_H

#include "host/PF_World.h"

namespace refhost {

// Copies src_rect of src (whole world when null) to dst with its top-left
// corner at dst_rect's top-left ((0, 0) when null), clipped to both worlds
// and to dst_rect; the rest of dst is left as it was. No scaling. src and dst
// may be the same world: overlapping blocks move as if read before written.
PF_Err CopyPixels(const PF_EffectWorld& src, PF_EffectWorld& dst, const PF_Rect* src_rect,
                  const PF_Rect* dst_rect);

// Sets every pixel of rect (whole world when null), clipped to the world, to
// color (8-bit; widened to 16 bits for deep worlds by v x 32768 / 255
// rounded), or to transparent black when color is null.
PF_Err FillPixels(PF_EffectWorld& dst, const PF_Pixel* color, const PF_Rect* rect);

// dst = src1 + (src2 - src1) x ratio on every channel, alpha included; ratio
// 16.16 clamped to [0, 1]; over the area common to all three worlds. dst may
// be src1 or src2.
PF_Err BlendPixels(const PF_EffectWorld& src1, const PF_EffectWorld& src2, PF_Fixed ratio,
                   PF_EffectWorld& dst);

// Composites src_rect of src (whole world when null) onto dst with its
// top-left corner at (dest_x, dest_y), clipped to both worlds. The source
// alpha is multiplied by the opacity (mode.opacity / 255 for 8-bit worlds,
// mode.opacity16 / 32768 for 16-bit ones). PF_Xfer_IN_FRONT is source-over,
// PF_Xfer_BEHIND destination-over; the other supported modes are W3C
// Compositing and Blending Level 1 source-over with blending. mode.rgb_only
// keeps the destination's alpha (the colour is computed as without it). The
// opacity-scaled alpha is not rounded: only results are. opacity16 above
// 32768 acts as 32768. An unknown mode returns PF_Err_BAD_CALLBACK_PARAM and
// changes nothing. src and dst must not overlap unless src_rect and
// (dest_x, dest_y) put every pixel onto itself.
PF_Err TransferPixels(const PF_EffectWorld& src, const PF_Rect* src_rect,
                      const PF_CompositeMode& mode, A_long dest_x, A_long dest_y,
                      PF_EffectWorld& dst);

// True for the transfer modes TransferPixels supports.
bool IsSupportedTransferMode(PF_TransferMode mode);

}  // namespace refhost

#endif
