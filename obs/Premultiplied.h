// OBS textures hold premultiplied colour; the module's worlds hold straight
// colour. These are the two conversions between them, for the two texture
// formats the filter stages through:
//
//   GS_RGBA   (R, G, B, A bytes, 0..255)  <->  8-bit worlds (0..255)
//   GS_RGBA16 (R, G, B, A, 0..65535)      <->  16-bit worlds (0..32768)
//
// To straight (8 bits): colour = round(c x 255 / a), at most 255; colour
// under a = 0 is 0. Alpha is copied.
// To premultiplied (8 bits): colour = round(c x a / 255). Alpha is copied.
// A texture taken to a world and back is unchanged, byte for byte: the
// straight value is within half a level of c x 255 / a, so multiplying back
// lands within a / 510 < 1/2 of c (and exactly on it at a = 255).
//
// 16 bits: alpha = round(A x 32768 / 65535) into the world and
// round(a x 65535 / 32768) back (refhost's file scale); colour =
// round(C x 32768 / A), at most 32768, into the world and
// round(c x A' / 32768) back, where A' is the texture alpha written for the
// pixel. A 16-bit texture taken to a world and back is within one level.
//
// Every row function reads width pixels from each row and writes width
// pixels; rows are row_bytes apart. They split the rows across the pixel
// threads in force on the calling thread (refhost/pixels/PixelThreads.h,
// PixelSettingsScope); the bytes written do not depend on how many. Safe on
// different memory from several threads.
#ifndef VORLANT_OBS_PREMULTIPLIED_H
#define VORLANT_OBS_PREMULTIPLIED_H

#include <cstddef>
#include <cstdint>

#include "host/PF_World.h"

namespace vorlant_obs {

// One 8-bit premultiplied colour channel under alpha a as a straight one.
inline std::uint8_t Straight8(std::uint8_t c, std::uint8_t a) {
    if (a == 0) return 0;
    const std::uint32_t v = (std::uint32_t{c} * 255u * 2u + a) / (2u * a);
    return static_cast<std::uint8_t>(v > 255u ? 255u : v);
}

// One 8-bit straight colour channel under alpha a as a premultiplied one.
inline std::uint8_t Premultiplied8(std::uint8_t c, std::uint8_t a) {
    return static_cast<std::uint8_t>((std::uint32_t{c} * a * 2u + 255u) / 510u);
}

// One 16-bit texture colour channel (0..65535) under texture alpha a as a
// straight 16-bit world channel (0..32768).
inline std::uint16_t Straight16(std::uint16_t c, std::uint16_t a) {
    if (a == 0) return 0;
    const std::uint64_t v = (std::uint64_t{c} * 32768u * 2u + a) / (2u * std::uint64_t{a});
    return static_cast<std::uint16_t>(v > 32768u ? 32768u : v);
}

// One straight 16-bit world channel (0..32768, larger values taken as
// 32768) under texture alpha a (0..65535) as a premultiplied texture channel.
inline std::uint16_t Premultiplied16(std::uint16_t c, std::uint16_t a) {
    const std::uint64_t s = c > 32768u ? 32768u : c;
    return static_cast<std::uint16_t>((s * a * 2u + 32768u) / 65536u);
}

// Fills world (8-bit or 16-bit, any size) from premultiplied texture rows
// of the world's size: GS_RGBA bytes for an 8-bit world, GS_RGBA16
// (native-endian 16-bit) for a 16-bit one.
void PremultipliedRowsToWorld(const std::uint8_t* data, std::size_t row_bytes,
                              PF_EffectWorld& world);

// Writes world's pixels as premultiplied texture rows of its size, in the
// format of its depth (as above).
void WorldToPremultipliedRows(const PF_EffectWorld& world, std::uint8_t* data,
                              std::size_t row_bytes);

}  // namespace vorlant_obs

#endif
