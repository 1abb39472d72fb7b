// The host's callback tables: interaction callbacks (control setup) and
// utility callbacks (memory, worlds, pixel operations, C library).
//
// Every callback may be called only from within a command, on the thread
// that delivered it, and only with the effect_ref of that command.
#ifndef VORLANT_HOST_PF_CALLBACKS_H
#define VORLANT_HOST_PF_CALLBACKS_H

#include "PF_Params.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PF_InteractCallbacks {
    // Declares one control, copying *def (the caller keeps ownership of def
    // and of the strings it points to for the life of the control). index -1
    // appends after the controls already added. Valid during control setup.
    PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def);
} PF_InteractCallbacks;

// C library functions, provided by the host so the effect shares its runtime.
typedef struct PF_ANSICallbacks {
    double (*sqrt)(double x);
    A_long (*sprintf)(char* buffer, const char* format, ...);
    char* (*strcpy)(char* dest, const char* src);
} PF_ANSICallbacks;

typedef struct PF_UtilCallbacks {
    // Allocates a width x height world of 8-bit pixels, or 16-bit ones with
    // PF_NewWorldFlag_DEEP_PIXELS, filled with transparent black, and fills
    // in *world. The caller owns it until dispose_world.
    PF_Err (*new_world)(PF_ProgPtr effect_ref, A_long width, A_long height,
                        A_long flags, PF_EffectWorld* world);

    // Frees a world made by new_world. *world must not be used afterwards.
    PF_Err (*dispose_world)(PF_ProgPtr effect_ref, PF_EffectWorld* world);

    // Copies src into dst. Null rectangles mean whole worlds from (0, 0):
    // the area common to both is copied and the rest of dst is left as it
    // was. Worlds of different depths are refused.
    PF_Err (*copy)(PF_ProgPtr effect_ref, PF_EffectWorld* src, PF_EffectWorld* dst,
                   PF_Rect* src_rect, PF_Rect* dst_rect);

    // Sets every pixel of dst_rect (the whole world when null) to *color
    // (transparent black when null).
    PF_Err (*fill)(PF_ProgPtr effect_ref, const PF_Pixel* color, const PF_Rect* dst_rect,
                   PF_EffectWorld* world);

    // dst = src1 x (1 - ratio) + src2 x ratio on every channel, alpha
    // included; ratio is 16.16, clamped to [0, 1]. dst may be src1 or src2.
    PF_Err (*blend)(PF_ProgPtr effect_ref, const PF_EffectWorld* src1,
                    const PF_EffectWorld* src2, PF_Fixed ratio, PF_EffectWorld* dst);

    // Composites src_rect of src (the whole world when null) onto dst with
    // its top-left corner at (dest_x, dest_y), in comp_mode's transfer mode
    // and at its opacity. An unknown transfer mode is an error.
    PF_Err (*transfer_rect)(PF_ProgPtr effect_ref, PF_Quality quality, PF_ModeFlags m_flags,
                            PF_Field field, const PF_Rect* src_rect,
                            const PF_EffectWorld* src_world, const PF_CompositeMode* comp_mode,
                            const PF_MaskWorld* mask_world0, A_long dest_x, A_long dest_y,
                            PF_EffectWorld* dst_world);

    // A new block of size bytes, or null when memory is exhausted. The
    // caller owns it until host_dispose_handle.
    PF_Handle (*host_new_handle)(A_u_longlong size);
    void (*host_dispose_handle)(PF_Handle handle);

    PF_ANSICallbacks ansi;
} PF_UtilCallbacks;

#ifdef __cplusplus
}
#endif

#endif
