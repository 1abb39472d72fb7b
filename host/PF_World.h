// Pixels, worlds (frames of pixels) and the compositing record.
#ifndef VORLANT_HOST_PF_WORLD_H
#define VORLANT_HOST_PF_WORLD_H

#include "PF_Basics.h"

#ifdef __cplusplus
extern "C" {
#endif

// Straight (unpremultiplied) colour, channels in this order.
// 8-bit full scale is 255.
typedef struct PF_Pixel8 {
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
} PF_Pixel8;
typedef PF_Pixel8 PF_Pixel;

// 16-bit full scale is 32768 (not 65535): one bit of headroom above 1.0.
typedef struct PF_Pixel16 {
    A_u_short alpha;
    A_u_short red;
    A_u_short green;
    A_u_short blue;
} PF_Pixel16;

#define PF_MAX_CHAN8 255
#define PF_MAX_CHAN16 32768

// Bits of PF_EffectWorld::world_flags.
enum {
    PF_WorldFlag_DEEP = 1 << 0,  // 16 bits per channel (PF_Pixel16)
    PF_WorldFlag_WRITEABLE = 1 << 1
};

// Flags for new_world.
enum {
    PF_NewWorldFlag_NONE = 0,
    PF_NewWorldFlag_CLEAR_PIXELS = 1 << 0,
    PF_NewWorldFlag_DEEP_PIXELS = 1 << 1
};

typedef void* PF_PixelPtr;

// A frame of pixels. Row r starts at data + r * rowbytes (rowbytes is signed
// and may exceed width times the pixel size; rows are padded). Pixels are
// packed within a row.
//
// Whoever created the world owns its pixels: the host owns the input and
// output worlds of a command (valid only during that command); a world made
// with new_world belongs to the caller until it passes it to dispose_world.
typedef struct PF_EffectWorld {
    A_long world_flags;   // PF_WorldFlag_*
    PF_PixelPtr data;     // first pixel of row 0
    A_long rowbytes;      // signed bytes from one row to the next
    A_long width;
    A_long height;
    PF_Rect extent_hint;  // the part of the frame that holds picture
    void* host_private;   // the host's own bookkeeping; never touched by effects
} PF_EffectWorld;
typedef PF_EffectWorld PF_LayerDef;

// Transfer (compositing) modes understood by transfer_rect.
typedef A_long PF_TransferMode;
enum {
    PF_Xfer_BEHIND = 1,      // source goes behind the destination
    PF_Xfer_IN_FRONT = 2,    // source goes in front of the destination
    PF_Xfer_ADD = 4,
    PF_Xfer_MULTIPLY = 5,
    PF_Xfer_SCREEN = 6,
    PF_Xfer_OVERLAY = 7,
    PF_Xfer_SOFT_LIGHT = 8,
    PF_Xfer_HARD_LIGHT = 9,
    PF_Xfer_DARKEN = 10,
    PF_Xfer_LIGHTEN = 11,
    PF_Xfer_DIFFERENCE = 12,
    PF_Xfer_COLOR = 15,
    PF_Xfer_LUMINOSITY = 16
};

// How transfer_rect composites a source onto a destination. Field order is
// part of the contract.
typedef struct PF_CompositeMode {
    PF_TransferMode xfer;
    A_long rand_seed;     // for dissolve-like modes; unused by the others
    uint8_t opacity;      // 0..255, used for 8-bit worlds
    PF_Boolean rgb_only;  // nonzero: leave the destination's alpha alone
    A_u_short opacity16;  // 0..32768, used for 16-bit worlds
} PF_CompositeMode;

// Mode flags of transfer_rect: how alpha is to be read.
typedef A_long PF_ModeFlags;
enum { PF_MF_Alpha_PREMUL = 0, PF_MF_Alpha_STRAIGHT = 1 };

// Optional mask for transfer_rect; effects here always pass null.
typedef struct PF_MaskWorld {
    PF_EffectWorld mask;
    PF_Point offset;
    A_long what_is_mask;
} PF_MaskWorld;

#ifdef __cplusplus
}
#endif

#endif
