#include "refhost/world/World.h"

#include "refhost/world/BlockCache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>
#if defined(_WIN32)
#include <malloc.h>
#endif

namespace refhost {
namespace {

// Rows are padded by this many pixels and aligned to this many bytes.
constexpr std::size_t kRowPadPixels = 3;
constexpr std::size_t kRowAlign = 64;

struct Allocation {
    void* block;  // what aligned allocation returned; freed by DisposeWorld
    std::size_t bytes;
};

// The Windows C runtime has no aligned_alloc; its aligned blocks have their
// own free.
void* AlignedAlloc(std::size_t align, std::size_t bytes) {
#if defined(_WIN32)
    return _aligned_malloc(bytes, align);
#else
    return std::aligned_alloc(align, bytes);
#endif
}

// Both sides are at most kMaxWorldSide, so these products fit easily.
std::size_t RowBytes(A_long width, bool deep) {
    const std::size_t pixel = deep ? sizeof(PF_Pixel16) : sizeof(PF_Pixel8);
    const std::size_t rowbytes = (static_cast<std::size_t>(std::max<A_long>(width, 0)) + kRowPadPixels) * pixel;
    return (rowbytes + kRowAlign - 1) / kRowAlign * kRowAlign;
}

}  // namespace

std::size_t WorldBytes(A_long width, A_long height, bool deep) {
    return RowBytes(width, deep) * static_cast<std::size_t>(std::max<A_long>(height, 0));
}

void FreeWorldBlock(void* block) {
#if defined(_WIN32)
    _aligned_free(block);
#else
    std::free(block);
#endif
}

namespace {

// NewWorld, where a block kept from a disposed world is cleared unless the
// caller writes every pixel itself (contents kForOverwrite). A block new to
// the process is always cleared, so nothing depends on what the allocator
// left in it.
PF_Err MakeWorld(A_long width, A_long height, A_long flags, Contents contents,
                 PF_EffectWorld* world) {
    if (world == nullptr || width < 0 || height < 0 || width > kMaxWorldSide ||
        height > kMaxWorldSide) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const bool deep = (flags & PF_NewWorldFlag_DEEP_PIXELS) != 0;
    const std::size_t rowbytes = RowBytes(width, deep);
    const std::size_t bytes = rowbytes * static_cast<std::size_t>(height);

    PF_EffectWorld made{};
    made.world_flags = PF_WorldFlag_WRITEABLE | (deep ? PF_WorldFlag_DEEP : 0);
    made.rowbytes = static_cast<A_long>(rowbytes);
    made.width = width;
    made.height = height;
    made.extent_hint = PF_Rect{0, 0, width, height};
    if (bytes > 0) {
        auto* allocation = new (std::nothrow) Allocation{nullptr, bytes};
        void* block = allocation ? world::TakeBlock(bytes) : nullptr;
        const bool kept = block != nullptr;
        if (allocation != nullptr && block == nullptr) block = AlignedAlloc(kRowAlign, bytes);
        if (block == nullptr) {
            delete allocation;
            return PF_Err_OUT_OF_MEMORY;
        }
        if (!kept || contents == Contents::kTransparentBlack) std::memset(block, 0, bytes);
        allocation->block = block;
        made.data = block;
        made.host_private = allocation;
    }
    *world = made;
    return PF_Err_NONE;
}

}  // namespace

PF_Err NewWorld(A_long width, A_long height, A_long flags, PF_EffectWorld* world) {
    return MakeWorld(width, height, flags, Contents::kTransparentBlack, world);
}

PF_Err DisposeWorld(PF_EffectWorld* world) {
    if (world == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (auto* allocation = static_cast<Allocation*>(world->host_private)) {
        if (!world::KeepBlock(allocation->block, allocation->bytes)) {
            FreeWorldBlock(allocation->block);
        }
        delete allocation;
    }
    *world = PF_EffectWorld{};
    return PF_Err_NONE;
}

OwnedWorld::OwnedWorld(A_long width, A_long height, bool deep, Contents contents) {
    const PF_Err err = MakeWorld(width, height,
                                 deep ? PF_NewWorldFlag_DEEP_PIXELS : PF_NewWorldFlag_NONE,
                                 contents, &world_);
    if (err == PF_Err_OUT_OF_MEMORY) {
        throw std::bad_alloc();
    }
    if (err != PF_Err_NONE) {
        throw std::invalid_argument("world size out of range");
    }
}

OwnedWorld::OwnedWorld(OwnedWorld&& other) noexcept : world_(std::exchange(other.world_, {})) {}

OwnedWorld& OwnedWorld::operator=(OwnedWorld&& other) noexcept {
    if (this != &other) {
        DisposeWorld(&world_);
        world_ = std::exchange(other.world_, {});
    }
    return *this;
}

OwnedWorld::~OwnedWorld() { DisposeWorld(&world_); }

}  // namespace refhost
