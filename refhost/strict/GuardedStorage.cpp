/*
 * Makes and frees the worlds and handle blocks the module asks for, with guard bytes around them,
 * and answers later questions about who owns them and whether the guards still hold. NewWorld
 * files a world in worlds_ under the id it puts in host_private, and the queries go through that
 * id. A handle is the address of its master pointer and moves from handles_ to retired_ when
 * disposed. Disposing frees the guard bytes too, so their state has to be asked for beforehand.
 */
#include "refhost/strict/GuardedStorage.h"

#include <new>

#include "refhost/world/World.h"

namespace refhost::strict {
namespace {

constexpr std::size_t kHandleBand = 32;
// Compared in 64 bits before NewHandle narrows the size, so a huge request cannot wrap to a small
// one.
constexpr A_u_longlong kMaxHandleBytes = A_u_longlong{1} << 30;
constexpr std::size_t kMaxWorldBytes = std::size_t{1} << 28;

// Depends on the offset alone, so Intact can recompute the pattern without a stored copy: offset 0
// gives 0xC6, offset 1 gives 0xDB.
std::uint8_t HandleGuardByte(std::size_t offset) {
    return static_cast<std::uint8_t>((offset * 29u) ^ 0xC6u);
}

std::uintptr_t IdOf(const PF_EffectWorld& world) {
    return reinterpret_cast<std::uintptr_t>(world.host_private);
}

}  // namespace

PF_Err GuardedStorage::NewWorld(A_long width, A_long height, A_long flags,
                                PF_EffectWorld* world) {
    if (width < 0 || height < 0 || width > kMaxWorldSide || height > kMaxWorldSide) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const bool deep = (flags & PF_NewWorldFlag_DEEP_PIXELS) != 0;
    const std::size_t pixel = deep ? sizeof(PF_Pixel16) : sizeof(PF_Pixel8);
    // Counts pixels only, not padding or bands. A deep world of 8192 by 4096 at 8 bytes a pixel is
    // exactly 2^28 and passes this test.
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
    // Steps of 2 from 17 keep the ids odd: 17, 19, 21.
    next_world_id_ += 2;
    // The id must be in place before the record is copied, since both the kept record and the
    // module's copy need it.
    made.pixels->world().host_private = reinterpret_cast<void*>(id);
    made.record = made.pixels->world();
    *world = made.record;
    worlds_.emplace(id, std::move(made));
    return PF_Err_NONE;
}

PF_Err GuardedStorage::DisposeWorld(PF_EffectWorld* world) {
    // The module's record is left as it was, so that a second dispose of it
    // is seen.
    return worlds_.erase(IdOf(*world)) != 0 ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

// The entry stays in worlds_, so BrokenWorlds goes on checking its guards. A second call for the
// same world returns false.
bool GuardedStorage::EndsOwnershipOnFailedDispose(PF_EffectWorld* world) {
    const auto it = worlds_.find(IdOf(*world));
    if (it == worlds_.end() || it->second.released) return false;
    it->second.released = true;
    return true;
}

const PF_EffectWorld* GuardedStorage::LiveWorld(std::uintptr_t id) const {
    const auto it = worlds_.find(id);
    return it == worlds_.end() || it->second.released ? nullptr : &it->second.record;
}

PF_EffectWorld* GuardedStorage::LiveWorld(std::uintptr_t id) {
    const auto it = worlds_.find(id);
    return it == worlds_.end() || it->second.released ? nullptr : &it->second.record;
}

// Asks the counter, not worlds_, so disposed worlds still count. With the next id at 21, 17 and 19
// give true and 21 false.
bool GuardedStorage::MadeWorld(std::uintptr_t id) const {
    return id % 2 == 1 && id >= kFirstModuleWorld && id < next_world_id_;
}

std::vector<PF_EffectWorld> GuardedStorage::LiveWorlds() const {
    std::vector<PF_EffectWorld> records;
    for (const auto& entry : worlds_) {
        if (!entry.second.released) records.push_back(entry.second.record);
    }
    return records;
}

std::vector<std::uintptr_t> GuardedStorage::BrokenWorlds() const {
    std::vector<std::uintptr_t> broken;
    for (const auto& [id, owned] : worlds_) {
        if (!owned.pixels->GuardsIntact()) broken.push_back(id);
    }
    return broken;
}

PF_Handle GuardedStorage::NewHandle(A_u_longlong size) {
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
        // For a size of 10, offsets 32 to 41 are the block and 42 to 73 the rear band. A size of 0
        // leaves two adjoining bands.
        const bool inside = i >= kHandleBand && i < kHandleBand + block.size;
        // The block itself starts with junk, as a real host's may.
        block.storage[i] = inside ? std::uint8_t{0xA5} : HandleGuardByte(i);
    }
    // The master is allocated on its own, so its address, which is the handle, survives the move
    // of the block into the map.
    block.master = std::make_unique<void*>(block.storage.get() + kHandleBand);
    PF_Handle handle = block.master.get();
    handles_.emplace(handle, std::move(block));
    return handle;
}

bool GuardedStorage::DisposeHandle(PF_Handle handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return false;
    *it->second.master = nullptr;
    // Moved out before the erase, which would otherwise free the master along with the block.
    retired_.emplace(handle, std::move(it->second.master));
    handles_.erase(it);
    return true;
}

bool GuardedStorage::Intact(const HandleBlock& block) {
    const std::size_t total = kHandleBand + block.size + kHandleBand;
    for (std::size_t i = 0; i < total; ++i) {
        const bool inside = i >= kHandleBand && i < kHandleBand + block.size;
        if (!inside && block.storage[i] != HandleGuardByte(i)) return false;
    }
    return true;
}

bool GuardedStorage::HandleIntact(PF_Handle handle) const {
    const auto it = handles_.find(handle);
    // A handle that is not live counts as intact; LiveHandle tells the two cases apart.
    return it == handles_.end() || Intact(it->second);
}

std::size_t GuardedStorage::BrokenHandles() const {
    std::size_t broken = 0;
    for (const auto& entry : handles_) broken += Intact(entry.second) ? 0 : 1;
    return broken;
}

}  // namespace refhost::strict
