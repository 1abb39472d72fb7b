// The suites one command has acquired from the host's basic suite.
//
// A suite is acquired on first use and kept until the cache is destroyed,
// which releases every acquired suite under the name and version it was
// acquired with, on success and on failure alike. One cache lives exactly as
// long as its CommandContext.
#ifndef VORLANT_ENTRY_SUITE_CACHE_H
#define VORLANT_ENTRY_SUITE_CACHE_H

#include <array>

#include "host/PF_Suites.h"

class SuiteCache {
public:
    // basic is the host's basic suite of this command; it must not be null.
    explicit SuiteCache(SPBasicSuite* basic) : basic_(basic) {}
    SuiteCache(const SuiteCache&) = delete;
    SuiteCache& operator=(const SuiteCache&) = delete;
    ~SuiteCache() { ReleaseAll(); }

    // "PF Param Utils Suite" version 2. Raises HostError 516 when the host
    // does not offer it.
    const PF_ParamUtilsSuite2& ParamUtils();

    // Releases every acquired suite and empties the cache.
    void ReleaseAll();

private:
    // One slot per (suite name, version) the effect may use.
    enum SuiteId { kParamUtils2, kSuiteCount };
    struct Slot {
        const char* name;
        A_long version;
        const void* suite;  // null while not acquired
    };

    const void* Acquire(SuiteId id);

    SPBasicSuite* basic_;
    std::array<Slot, kSuiteCount> slots_{{
        {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, nullptr},
    }};
};

#endif
