/*
 * Hands out worlds and memory handles and records those that own memory, so a dispose call can
 * tell them from foreign pointers and the destructor can free what is left. An allocation that
 * cannot be recorded is undone and reported as a failure, so no live block goes untracked.
 */
#include "refhost/core/Storage.h"

#include <cstring>
#include <new>

#include "refhost/world/World.h"

namespace refhost::core {
namespace {

constexpr A_u_longlong kMaxHandleBytes = A_u_longlong{1} << 32;

// Needs a non-null handle. The block goes first, because its address is stored in the handle
// itself.
void FreeHandle(PF_Handle handle) {
    delete[] static_cast<unsigned char*>(*handle);
    delete handle;
}

}  // namespace

PlainStorage::~PlainStorage() {
    for (auto& entry : worlds_) refhost::DisposeWorld(&entry.second);
    for (PF_Handle handle : handles_) FreeHandle(handle);
}

PF_Err PlainStorage::NewWorld(A_long width, A_long height, A_long flags, PF_EffectWorld* world) {
    PF_EffectWorld made{};
    const PF_Err err = refhost::NewWorld(width, height, flags, &made);
    if (err != PF_Err_NONE) return err;
    if (made.host_private != nullptr) {
        // The map insertion can throw after the pixels exist, so the new world is freed here.
        // *world is written only after this succeeds.
        try {
            worlds_.emplace(made.host_private, made);
        } catch (const std::bad_alloc&) {
            refhost::DisposeWorld(&made);
            return PF_Err_OUT_OF_MEMORY;
        }
    }
    *world = made;
    return PF_Err_NONE;
}

PF_Err PlainStorage::DisposeWorld(PF_EffectWorld* world) {
    if (world == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (world->host_private != nullptr) {
        // Only memory this storage handed out is freed.
        if (worlds_.erase(world->host_private) == 0) return PF_Err_BAD_CALLBACK_PARAM;
    }
    return refhost::DisposeWorld(world);
}

PF_Handle PlainStorage::NewHandle(A_u_longlong size) {
    if (size > kMaxHandleBytes) return nullptr;
    // A handle is a master pointer to the block; both come from here.
    auto* block = new (std::nothrow) unsigned char[size == 0 ? 1 : size];
    auto* handle = block ? new (std::nothrow) void*(block) : nullptr;
    // Covers failure of either allocation; delete[] does nothing when block itself is null.
    if (handle == nullptr) {
        delete[] block;
        return nullptr;
    }
    // A request for 0 bytes still gets one filled byte, so its master pointer is never null.
    std::memset(block, handle_fill_, size == 0 ? 1 : static_cast<std::size_t>(size));
    try {
        handles_.insert(handle);
    } catch (const std::bad_alloc&) {
        FreeHandle(handle);
        return nullptr;
    }
    return handle;
}

bool PlainStorage::DisposeHandle(PF_Handle handle) {
    if (handle == nullptr || handles_.erase(handle) == 0) return false;
    FreeHandle(handle);
    return true;
}

}  // namespace refhost::core
