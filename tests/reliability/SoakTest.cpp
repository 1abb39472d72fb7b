// A soak of the real module file under the strict host: many global setup
// and setdown cycles, then many renders that alternate sizes, depths,
// instances and Transfer values. Nothing may be left held at the end, no
// host rule may be broken on the way, and resident memory must stay flat
// once warmed up.
//
// VORLANT_SOAK_FACTOR=n multiplies both counts, for longer runs by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

#include "controls/ParamIndex.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/strict/StrictHost.h"
#include "refhost/strict/RenderInvariants.h"

namespace reliability {
namespace {

using refhost::strict::GuardedWorld;
using refhost::strict::StrictHost;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr int kSetupCycles = 1000;
constexpr int kRenders = 10000;
constexpr int kWarmUpRenders = 1000;
// Growth of resident memory allowed after warm-up, as a share of the resident
// size then: relative, so that it holds whatever the machine's page size,
// allocator and libraries make of the process. Even the smallest frame
// leaked per render (a 1x1 world between guard bands, some 200 bytes with
// the allocator's own) would take about 2 MB over the renders after warm-up,
// about twice this share of a test process (some 4 MB resident).
constexpr double kResidentGrowthShare = 0.25;

int Factor() {
    const char* text = std::getenv("VORLANT_SOAK_FACTOR");
    const int factor = text ? std::atoi(text) : 1;
    return factor > 0 ? factor : 1;
}

// Resident bytes of this process, or -1 where /proc is not there.
long ResidentBytes() {
#if defined(__linux__)
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    long size = 0, resident = -1;
    if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = -1;
    std::fclose(statm);
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
#else
    return -1;
#endif
}

PF_MainEntryFunc Entry() {
    static const std::unique_ptr<refhost::LoadedModule> module =
        refhost::LoadModule(refhost::DefaultModulePath());
    return module->entry();
}

std::string FirstViolation(const StrictHost& host) {
    return host.Violations().empty() ? std::string() : host.Violations().front();
}

TEST(Soak, GlobalSetupAndSetdownCycles) {
    StrictHost host(Entry());
    auto& instance = host.NewInstance();
    ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &instance), PF_Err_NONE);
    GuardedWorld input(9, 5, false), output(9, 5, false);
    const int cycles = kSetupCycles * Factor();
    for (int i = 0; i < cycles; ++i) {
        ASSERT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE) << i;
        // Every other cycle leaves a frame for setdown to free.
        if (i % 2 == 0) {
            ASSERT_EQ(host.Render(instance, input, output, i), PF_Err_NONE) << i;
            ASSERT_EQ(host.LiveWorlds(), 1);
        }
        ASSERT_EQ(host.Send(PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE) << i;
        ASSERT_EQ(host.LiveHandles(), 0) << i;
        ASSERT_EQ(host.LiveWorlds(), 0) << i;
        ASSERT_TRUE(host.Violations().empty()) << FirstViolation(host);
    }
    EXPECT_EQ(host.HeldSuites(), 0);
}

// The worlds the renders use, made once so that only the module's frames
// come and go.
struct Shape {
    A_long width, height;
    bool deep;
};

TEST(Soak, RendersAlternatingSizesDepthsAndInstances) {
    StrictHost host(Entry());
    ASSERT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    refhost::strict::StrictInstance* instances[3] = {&host.NewInstance(), &host.NewInstance(),
                                                     &host.NewInstance()};
    for (auto* instance : instances) ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, instance), 0);
    instances[1]->Set(kParamInstance, kInstancePaste);
    instances[2]->Set(kParamInstance, kInstancePaste);
    instances[2]->Set(kParamClearTo, kClearToCurrentFrame);

    const Shape shapes[] = {{33, 17, false}, {33, 17, true}, {8, 8, false},
                            {1, 1, true},    {0, 0, false},  {31, 9, true}};
    struct Pair {
        std::unique_ptr<GuardedWorld> input, output;
    };
    std::vector<Pair> worlds;
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        const Shape& s = shapes[i];
        Pair pair{std::make_unique<GuardedWorld>(s.width, s.height, s.deep, refhost::strict::kBottomUp),
                  std::make_unique<GuardedWorld>(s.width, s.height, s.deep)};
        pair.input->FillRandom(static_cast<std::uint32_t>(i), s.deep);
        worlds.push_back(std::move(pair));
    }

    const int renders = kRenders * Factor();
    long warm = -1;
    for (int i = 0; i < renders; ++i) {
        // Each shape is kept for a few renders, so frames are both kept and
        // re-created.
        const std::size_t shape = static_cast<std::size_t>(i / 3) % std::size(shapes);
        auto& instance = *instances[static_cast<std::size_t>(i) % 3];
        const A_long transfer = i % 20;
        instance.Set(kParamTransfer, transfer);
        instance.Set(kParamAccumulation, (i % 16) * 0x1111);
        const A_long time = i % 7 == 0 ? 0 : i;
        Pair& pair = worlds[shape];
        ASSERT_EQ(host.Render(instance, *pair.input, *pair.output, time), PF_Err_NONE)
            << "render " << i << ": " << host.Message();
        ASSERT_TRUE(host.Violations().empty()) << FirstViolation(host);
        ASSERT_EQ(CheckRender(pair.input->world(), pair.output->world(), host.ModuleWorlds(),
                              instance.Control(kParamInstance).u.pd.value, transfer),
                  "")
            << "render " << i;
        ASSERT_EQ(host.HeldSuites(), 0);
        if (i % 50 == 0) {
            // Control changes between renders, as a host sends them.
            ASSERT_EQ(host.Send(PF_Cmd_UPDATE_PARAMS_UI, &instance), PF_Err_NONE);
        }
        if (i + 1 == kWarmUpRenders) warm = ResidentBytes();
    }
    const long end = ResidentBytes();

    EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
    EXPECT_EQ(host.LiveHandles(), 0);
    EXPECT_EQ(host.LiveWorlds(), 0);
    EXPECT_EQ(host.HeldSuites(), 0);
    EXPECT_TRUE(host.Violations().empty()) << FirstViolation(host);

    if (warm < 0 || end < 0) {
        std::printf("resident memory not measured: no /proc/self/statm\n");
    } else if (kAddressSanitizer) {
        // AddressSanitizer keeps freed memory in quarantine, so resident
        // memory grows by design; leaks are its own report there.
        std::printf("resident memory %ld -> %ld bytes (not bounded under ASan)\n", warm, end);
    } else {
        std::printf("resident memory %ld -> %ld bytes after warm-up\n", warm, end);
        EXPECT_LE(static_cast<double>(end - warm), kResidentGrowthShare * static_cast<double>(warm))
            << "resident memory grew from " << warm << " to " << end << " bytes, more than "
            << kResidentGrowthShare * 100 << " % after warm-up";
    }
}

}  // namespace
}  // namespace reliability
