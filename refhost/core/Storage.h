// Where a host keeps the worlds and handles the module asks for. HostCore
// does the fault checks and the counting around a Storage; the storage only
// allocates, frees and knows what it handed out. PlainStorage is the
// reference host's own (refhost/world); the strict host brings one whose
// worlds and handles sit between guard bands.
//
// A storage frees whatever it still holds when it is destroyed, so that
// nothing a module leaked outlives its host (the counts have told).
#ifndef VORLANT_REFHOST_CORE_STORAGE_H
#define VORLANT_REFHOST_CORE_STORAGE_H

#include <cstdint>
#include <map>
#include <set>

#include "host/PF_Host.h"

namespace refhost::core {

class Storage {
public:
    virtual ~Storage() = default;

    // Makes a world into *world; on failure returns the code and leaves
    // *world as it was.
    virtual PF_Err NewWorld(A_long width, A_long height, A_long flags, PF_EffectWorld* world) = 0;
    // Frees a world NewWorld made. Returns PF_Err_NONE when it did (the
    // module no longer owns it) and a code, freeing nothing, when it did not.
    virtual PF_Err DisposeWorld(PF_EffectWorld* world) = 0;
    // A dispose_world that failed (an injected fault): returns true when the
    // failure still ends the module's ownership of world (the storage keeps
    // its memory until it is destroyed), false when the module still owns it.
    virtual bool EndsOwnershipOnFailedDispose(PF_EffectWorld* world) = 0;

    // A block of size bytes behind a master pointer, or null.
    virtual PF_Handle NewHandle(A_u_longlong size) = 0;
    // Frees a handle NewHandle made and returns true; returns false, freeing
    // nothing, for any other pointer.
    virtual bool DisposeHandle(PF_Handle handle) = 0;
};

// Worlds from refhost::NewWorld, handles from the heap whose blocks start
// filled with handle_fill (0 for clean memory; a junk byte makes a module
// that reads a block before writing it show up in tests). A failed dispose
// leaves the world the module's. Handles above 4 GiB are refused.
class PlainStorage : public Storage {
public:
    explicit PlainStorage(std::uint8_t handle_fill = 0) : handle_fill_(handle_fill) {}
    ~PlainStorage() override;
    PlainStorage(const PlainStorage&) = delete;
    PlainStorage& operator=(const PlainStorage&) = delete;

    PF_Err NewWorld(A_long width, A_long height, A_long flags, PF_EffectWorld* world) override;
    PF_Err DisposeWorld(PF_EffectWorld* world) override;
    bool EndsOwnershipOnFailedDispose(PF_EffectWorld*) override { return false; }
    PF_Handle NewHandle(A_u_longlong size) override;
    bool DisposeHandle(PF_Handle handle) override;

private:
    std::uint8_t handle_fill_;
    // Worlds with pixels, by host_private (worlds without pixels hold no
    // memory and have none).
    std::map<void*, PF_EffectWorld> worlds_;
    std::set<PF_Handle> handles_;
};

}  // namespace refhost::core

#endif
