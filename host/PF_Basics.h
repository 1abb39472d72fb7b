// Basic types, error codes and small records shared by every host record.
//
// All records in host/ are plain C layouts: the module and the host may be
// built by different compilers, so nothing here depends on C++ features.
#ifndef VORLANT_HOST_PF_BASICS_H
#define VORLANT_HOST_PF_BASICS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef uint64_t A_u_longlong;
typedef unsigned char PF_Boolean;

// 16.16 fixed point: 0x10000 is 1.0.
typedef A_long PF_Fixed;
#define PF_Fixed_ONE ((PF_Fixed)0x10000)

// Every host operation and every command returns one of these; 0 is success.
typedef A_long PF_Err;
enum {
    PF_Err_NONE = 0,
    PF_Err_OUT_OF_MEMORY = 4,
    PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
    PF_Err_INVALID_INDEX = 513,
    PF_Err_UNRECOGNIZED_PARAM_TYPE = 514,
    PF_Err_INVALID_CALLBACK = 515,
    PF_Err_BAD_CALLBACK_PARAM = 516,  // missing suite or unexpected failure
    PF_Interrupt_CANCEL = 517         // refusal; the reason is in return_msg
};

// Opaque token identifying the effect instance the current command is for.
// Owned by the host; valid only during the command it was passed with.
typedef struct PF_ProgressInfo* PF_ProgPtr;

// A relocatable block of host memory. The block is reached by dereferencing
// the handle once (*handle is the block's address). Created by
// host_new_handle, freed by host_dispose_handle; whoever created it owns it.
typedef void** PF_Handle;

typedef struct PF_Rect {
    A_long left;
    A_long top;
    A_long right;   // exclusive
    A_long bottom;  // exclusive
} PF_Rect;

typedef struct PF_Point {
    A_long h;
    A_long v;
} PF_Point;

// Version of the API a host speaks; the host fills it in in-data.
typedef struct PF_SpecVersion {
    A_short major;
    A_short minor;
} PF_SpecVersion;

typedef A_long PF_Quality;  // 0 draft, 1 high
enum { PF_Quality_LO = 0, PF_Quality_HI = 1 };

typedef A_long PF_Field;  // which field of interlaced footage is rendered
enum { PF_Field_FRAME = 0, PF_Field_UPPER = 1, PF_Field_LOWER = 2 };

#ifdef __cplusplus
}
#endif

#endif
