// What the module owns: the worlds it made, the handles it holds, and the
// check of every world record it passes back.
#include <new>

#include "refhost/strict/StrictHost.h"
#include "refhost/world/World.h"

namespace refhost::strict {
namespace {

constexpr std::size_t kHandleBand = 32;
constexpr A_u_longlong kMaxHandleBytes = A_u_longlong{1} << 30;
constexpr std::size_t kMaxWorldBytes = std::size_t{1} << 28;

std::uint8_t HandleGuardByte(std::size_t offset) {
    return static_cast<std::uint8_t>((offset * 29u) ^ 0xC6u);
}

std::uintptr_t IdOf(const PF_EffectWorld& world) {
    return reinterpret_cast<std::uintptr_t>(world.host_private);
}

// The fields a module must never change in a world record it was given.
bool SameRecord(const PF_EffectWorld& a, const PF_EffectWorld& b) {
    return a.world_flags == b.world_flags && a.data == b.data && a.rowbytes == b.rowbytes &&
           a.width == b.width && a.height == b.height && a.host_private == b.host_private;
}

}  // namespace

PF_EffectWorld* StrictHost::Resolve(const char* callback, const PF_EffectWorld* world, Use use) {
    const std::string name = callback;
    if (world == nullptr) {
        Violation(name + " with a null world");
        return nullptr;
    }
    const std::uintptr_t id = IdOf(*world);
    GuardedWorld* host_world = id == kInputId ? input_ : id == kOutputId ? output_ : nullptr;
    if (host_world != nullptr) {
        if (!SameRecord(*world, host_world->world())) {
            Violation(name + " with an altered record of the " +
                      (id == kInputId ? "input" : "output"));
            return nullptr;
        }
        if (use == Use::kDispose) {
            Violation(name + " on the " + (id == kInputId ? "input" : "output") +
                      ", which the host owns");
            return nullptr;
        }
        if (use == Use::kWrite && id == kInputId) {
            Violation(name + " writes into the input");
            return nullptr;
        }
        return &host_world->world();
    }
    auto it = worlds_.find(id);
    const bool module_id = id % 2 == 1 && id >= kFirstModuleWorld && id < next_world_id_;
    if (it == worlds_.end() || it->second.released) {
        if (!module_id) {
            Violation(name + " with a world the host does not know");
        } else if (use == Use::kDispose) {
            Violation(name + " disposes a world a second time");
        } else {
            Violation(name + " uses a world after disposing it");
        }
        return nullptr;
    }
    if (!SameRecord(*world, it->second.record)) {
        Violation(name + " with an altered record of a world it owns");
        return nullptr;
    }
    return &it->second.record;
}

PF_Err StrictHost::NewWorld(A_long width, A_long height, A_long flags, PF_EffectWorld* world) {
    if (width < 0 || height < 0 || width > kMaxWorldSide || height > kMaxWorldSide) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const bool deep = (flags & PF_NewWorldFlag_DEEP_PIXELS) != 0;
    const std::size_t pixel = deep ? sizeof(PF_Pixel16) : sizeof(PF_Pixel8);
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * pixel >
        kMaxWorldBytes) {
        return PF_Err_OUT_OF_MEMORY;
    }
    ModuleWorld made;
    try {
        made.pixels = std::make_unique<GuardedWorld>(width, height, deep, kPadded);
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    }
    const std::uintptr_t id = next_world_id_;
    next_world_id_ += 2;
    made.pixels->world().host_private = reinterpret_cast<void*>(id);
    made.record = made.pixels->world();
    *world = made.record;
    worlds_.emplace(id, std::move(made));
    return PF_Err_NONE;
}

PF_Err StrictHost::DisposeWorld(PF_EffectWorld* world, bool fail, PF_Err code) {
    if (Resolve("dispose_world", world, Use::kDispose) == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    auto it = worlds_.find(IdOf(*world));
    if (fail) {
        it->second.released = true;
        return code;
    }
    // The record is left as it was, so that a second dispose of it is seen.
    worlds_.erase(it);
    return PF_Err_NONE;
}

PF_Handle StrictHost::NewHandle(A_u_longlong size) {
    if (size > kMaxHandleBytes) {
        return nullptr;
    }
    HandleBlock block;
    block.size = static_cast<std::size_t>(size);
    const std::size_t total = kHandleBand + block.size + kHandleBand;
    block.storage.reset(new (std::nothrow) std::uint8_t[total]);
    if (block.storage == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; i < total; ++i) {
        const bool inside = i >= kHandleBand && i < kHandleBand + block.size;
        // The block itself starts with junk, as a real host's may.
        block.storage[i] = inside ? std::uint8_t{0xA5} : HandleGuardByte(i);
    }
    block.master = std::make_unique<void*>(block.storage.get() + kHandleBand);
    PF_Handle handle = block.master.get();
    handles_.emplace(handle, std::move(block));
    return handle;
}

void StrictHost::DisposeHandle(PF_Handle handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) {
        Violation(retired_handles_.count(handle) != 0
                      ? "host_dispose_handle disposes a handle a second time"
                      : "host_dispose_handle with a handle the host never gave");
        return;
    }
    if (!GuardsOfHandleIntact(it->second)) {
        Violation("wrote outside the block of a handle");
    }
    *it->second.master = nullptr;
    retired_handles_.emplace(handle, std::move(it->second.master));
    handles_.erase(it);
}

bool StrictHost::GuardsOfHandleIntact(const HandleBlock& block) const {
    const std::size_t total = kHandleBand + block.size + kHandleBand;
    for (std::size_t i = 0; i < total; ++i) {
        const bool inside = i >= kHandleBand && i < kHandleBand + block.size;
        if (!inside && block.storage[i] != HandleGuardByte(i)) return false;
    }
    return true;
}

}  // namespace refhost::strict
