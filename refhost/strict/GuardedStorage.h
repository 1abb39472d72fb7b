// The strict host's storage (internal to refhost/strict): every world the
// module makes is a GuardedWorld, every handle's block sits between guard
// bands, and what was handed out is remembered, so that a world used after
// its dispose, a second dispose or a handle the host never gave can be told
// apart from one the module owns.
//
// Worlds are known by host_private: odd numbers from kFirstModuleWorld on,
// never reused. A failed dispose ends the module's ownership (the memory is
// kept until the storage goes away). Disposed handles keep their master
// pointer (set to null) until then, so that a handle is never reused.
#ifndef VORLANT_REFHOST_STRICT_GUARDED_STORAGE_H
#define VORLANT_REFHOST_STRICT_GUARDED_STORAGE_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "refhost/core/Storage.h"
#include "refhost/strict/GuardedWorld.h"

namespace refhost::strict {

class GuardedStorage : public core::Storage {
public:
    // host_private of the worlds the host itself hands to a render (even, so
    // never a module world's).
    static constexpr std::uintptr_t kInputId = 2;
    static constexpr std::uintptr_t kOutputId = 4;
    static constexpr std::uintptr_t kFirstModuleWorld = 17;

    // Worlds above 2^28 bytes are refused as out of memory, handles above
    // 1 GiB with null.
    PF_Err NewWorld(A_long width, A_long height, A_long flags, PF_EffectWorld* world) override;
    // world must be one LiveWorld finds.
    PF_Err DisposeWorld(PF_EffectWorld* world) override;
    bool EndsOwnershipOnFailedDispose(PF_EffectWorld* world) override;
    PF_Handle NewHandle(A_u_longlong size) override;
    bool DisposeHandle(PF_Handle handle) override;

    // The record of the module's world with this host_private as it was
    // handed out, or null when the module does not own one.
    const PF_EffectWorld* LiveWorld(std::uintptr_t id) const;
    PF_EffectWorld* LiveWorld(std::uintptr_t id);
    // True when id was handed out as a module world (owned or not).
    bool MadeWorld(std::uintptr_t id) const;
    // The records of the worlds the module owns, by host_private.
    std::vector<PF_EffectWorld> LiveWorlds() const;
    // host_private of every world whose guards are broken.
    std::vector<std::uintptr_t> BrokenWorlds() const;

    bool LiveHandle(PF_Handle handle) const { return handles_.count(handle) != 0; }
    bool RetiredHandle(PF_Handle handle) const { return retired_.count(handle) != 0; }
    // True while the guards around a live handle's block are intact.
    bool HandleIntact(PF_Handle handle) const;
    // How many live handles have broken guards.
    std::size_t BrokenHandles() const;

private:
    struct ModuleWorld {
        std::unique_ptr<GuardedWorld> pixels;
        PF_EffectWorld record;  // as handed out
        bool released = false;  // dispose_world failed: no longer the module's
    };
    struct HandleBlock {
        std::unique_ptr<void*> master;
        std::unique_ptr<std::uint8_t[]> storage;  // guards around the block
        std::size_t size = 0;
    };
    static bool Intact(const HandleBlock& block);

    std::map<std::uintptr_t, ModuleWorld> worlds_;  // by host_private
    std::uintptr_t next_world_id_ = kFirstModuleWorld;
    std::map<PF_Handle, HandleBlock> handles_;  // live
    std::map<PF_Handle, std::unique_ptr<void*>> retired_;
};

}  // namespace refhost::strict

#endif
