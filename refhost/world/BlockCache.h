// Recently freed pixel blocks, kept for the next world of the same size.
// A frame-sized block straight from the system is mapped, faulted in page
// by page as it is cleared, and unmapped when freed; a host that makes and
// frees a frame's worth every frame (the module's scratch worlds, a
// renderer's outputs) spends more on that than on clearing memory already
// in place. Blocks under kMinBytes are left to the allocator, which keeps
// them itself.
//
// This is the host's one mechanism for reusing worlds: a world made after
// a disposed one of the same size gets its block, cleared as a new world is
// (or not, for a caller that overwrites every pixel; World.h, Contents).
//
// At most kMaxBlocks blocks of kMaxBytes together are kept, more while a
// BlockReservation is alive; the oldest go first. Builds with
// AddressSanitizer keep none, so that it still sees a world used after its
// disposal. Any thread.
#ifndef VORLANT_REFHOST_WORLD_BLOCK_CACHE_H
#define VORLANT_REFHOST_WORLD_BLOCK_CACHE_H

#include <cstddef>

namespace refhost::world {

inline constexpr std::size_t kMinBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxBlocks = 6;
inline constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

// A kept block of exactly bytes (its contents are what its last world
// left), or null. The caller owns it.
void* TakeBlock(std::size_t bytes);

// Hands a block of bytes, made by the world allocator, back for reuse.
// Returns false when it is not kept: then the caller frees it.
bool KeepBlock(void* block, std::size_t bytes);

// Raises the limits by blocks and bytes while it lives: a host whose
// pipeline holds more frames at once than the defaults keep (frames decoded
// ahead, results waiting to be encoded) reserves room for them, so that
// every frame it frees is there for the next one. When it ends, blocks over
// the limits left are freed, oldest first. Reservations add up.
class BlockReservation {
public:
    BlockReservation(std::size_t blocks, std::size_t bytes);
    ~BlockReservation();
    BlockReservation(const BlockReservation&) = delete;
    BlockReservation& operator=(const BlockReservation&) = delete;

private:
    std::size_t blocks_;
    std::size_t bytes_;
};

// Frees every kept block (for tests and for a host that wants the memory
// back now).
void ReleaseBlocks();

}  // namespace refhost::world

#endif
