// Worlds as the reference host makes them: 8-bit or 16-bit ARGB pixels,
// transparent black on creation, rows padded beyond width x pixel size so
// that code assuming packed rows fails in tests.
#ifndef VORLANT_REFHOST_WORLD_WORLD_H
#define VORLANT_REFHOST_WORLD_WORLD_H

#include <cstddef>
#include <cstdint>

#include "host/PF_World.h"

namespace refhost {

// Largest side the host accepts; sizes are checked before any allocation.
inline constexpr A_long kMaxWorldSide = 30000;

// Bytes of one pixel of the world's depth.
inline std::size_t PixelBytes(const PF_EffectWorld& world) {
    return (world.world_flags & PF_WorldFlag_DEEP) ? sizeof(PF_Pixel16) : sizeof(PF_Pixel8);
}

inline bool IsDeep(const PF_EffectWorld& world) {
    return (world.world_flags & PF_WorldFlag_DEEP) != 0;
}

// Address of row r (pointer-width arithmetic: frames may pass 2 GiB).
inline std::uint8_t* RowAddress(const PF_EffectWorld& world, A_long r) {
    return static_cast<std::uint8_t*>(world.data) +
           static_cast<std::ptrdiff_t>(r) * static_cast<std::ptrdiff_t>(world.rowbytes);
}

template <typename Pixel>
inline Pixel* Row(const PF_EffectWorld& world, A_long r) {
    return reinterpret_cast<Pixel*>(RowAddress(world, r));
}

// Allocates a width x height world (16-bit when flags has
// PF_NewWorldFlag_DEEP_PIXELS), all pixels transparent black, rows padded.
// A zero width or height gives a world without pixels. Returns
// PF_Err_BAD_CALLBACK_PARAM for negative sizes or sides above kMaxWorldSide
// and PF_Err_OUT_OF_MEMORY when memory is exhausted; *world is untouched on
// failure. The caller owns the world until DisposeWorld.
PF_Err NewWorld(A_long width, A_long height, A_long flags, PF_EffectWorld* world);

// Frees a world made by NewWorld and clears the record. A record without
// pixels is accepted and cleared. Frame-sized pixel blocks are kept a while
// for the next world of the same size (BlockCache.h).
PF_Err DisposeWorld(PF_EffectWorld* world);

// The bytes of the pixel block NewWorld makes for a world of this size
// (rows padded and aligned), for a host sizing what it keeps.
std::size_t WorldBytes(A_long width, A_long height, bool deep);

// Gives a world's pixel block back to the system (for the block cache).
void FreeWorldBlock(void* block);

// What a new world's pixels hold. kTransparentBlack is what NewWorld
// gives. kForOverwrite is for a caller that writes every pixel before
// reading any (a decoded frame, a result it clears itself): a block kept
// from a disposed world is then handed out as that world left it, which
// saves clearing a frame's worth of memory that is about to be written.
enum class Contents { kTransparentBlack, kForOverwrite };

// A world owned by a scope; frees itself.
class OwnedWorld {
public:
    OwnedWorld() = default;
    // Throws std::bad_alloc or std::invalid_argument when NewWorld fails.
    OwnedWorld(A_long width, A_long height, bool deep,
               Contents contents = Contents::kTransparentBlack);
    OwnedWorld(const OwnedWorld&) = delete;
    OwnedWorld& operator=(const OwnedWorld&) = delete;
    OwnedWorld(OwnedWorld&& other) noexcept;
    OwnedWorld& operator=(OwnedWorld&& other) noexcept;
    ~OwnedWorld();

    PF_EffectWorld& operator*() { return world_; }
    const PF_EffectWorld& operator*() const { return world_; }
    PF_EffectWorld* operator->() { return &world_; }
    const PF_EffectWorld* operator->() const { return &world_; }
    PF_EffectWorld* get() { return &world_; }
    const PF_EffectWorld* get() const { return &world_; }

private:
    PF_EffectWorld world_{};
};

}  // namespace refhost

#endif
