/*
 * Fetches host suites on demand and gives each one back once. A filled slot answers later requests
 * without another call to the host.
 */
#include "entry/SuiteCache.h"

#include "entry/HostError.h"

const PF_ParamUtilsSuite2& SuiteCache::ParamUtils() {
    return *static_cast<const PF_ParamUtilsSuite2*>(Acquire(kParamUtils2));
}

const void* SuiteCache::Acquire(SuiteId id) {
    Slot& slot = slots_[id];
    if (slot.suite != nullptr) {
        return slot.suite;
    }
    const void* suite = nullptr;
    const SPErr err = basic_->AcquireSuite(slot.name, slot.version, &suite);
    if (err != kSPNoError || suite == nullptr) {
        // A suite reported with an error is not ours to release.
        throw HostError{PF_Err_BAD_CALLBACK_PARAM};
    }
    // Stored after the checks, so a failed acquisition leaves nothing for ReleaseAll to release.
    slot.suite = suite;
    return suite;
}

void SuiteCache::ReleaseAll() {
    for (Slot& slot : slots_) {
        if (slot.suite != nullptr) {
            basic_->ReleaseSuite(slot.name, slot.version);
            // Clearing the slot keeps the destructor from releasing it twice.
            slot.suite = nullptr;
        }
    }
}
