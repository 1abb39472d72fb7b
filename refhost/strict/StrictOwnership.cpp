// What the module may do with the worlds and handles it passes back: the
// check of every world record against what the host handed out.
#include <string>

#include "refhost/strict/StrictHost.h"

namespace refhost::strict {
namespace {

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
    GuardedWorld* host_world = id == GuardedStorage::kInputId    ? input_
                               : id == GuardedStorage::kOutputId ? output_
                                                                 : nullptr;
    if (host_world != nullptr) {
        const char* which = id == GuardedStorage::kInputId ? "input" : "output";
        if (!SameRecord(*world, host_world->world())) {
            Violation(name + " with an altered record of the " + which);
            return nullptr;
        }
        if (use == Use::kDispose) {
            Violation(name + " on the " + which + ", which the host owns");
            return nullptr;
        }
        if (use == Use::kWrite && id == GuardedStorage::kInputId) {
            Violation(name + " writes into the input");
            return nullptr;
        }
        return &host_world->world();
    }
    PF_EffectWorld* owned = storage_->LiveWorld(id);
    if (owned == nullptr) {
        if (!storage_->MadeWorld(id)) {
            Violation(name + " with a world the host does not know");
        } else if (use == Use::kDispose) {
            Violation(name + " disposes a world a second time");
        } else {
            Violation(name + " uses a world after disposing it");
        }
        return nullptr;
    }
    if (!SameRecord(*world, *owned)) {
        Violation(name + " with an altered record of a world it owns");
        return nullptr;
    }
    // The pixel operations work on the host's record, never the module's.
    return owned;
}

bool StrictHost::CheckHandleDispose(PF_Handle handle) {
    if (!storage_->LiveHandle(handle)) {
        Violation(storage_->RetiredHandle(handle)
                      ? "host_dispose_handle disposes a handle a second time"
                      : "host_dispose_handle with a handle the host never gave");
        return false;
    }
    if (!storage_->HandleIntact(handle)) {
        Violation("wrote outside the block of a handle");
    }
    return true;
}

}  // namespace refhost::strict
