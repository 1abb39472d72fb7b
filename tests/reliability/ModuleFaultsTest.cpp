// Faults found by the fuzzer and the fault injection, each kept as a test of
// the real module file under the strict host.
#include <gtest/gtest.h>

#include <memory>

#include "controls/ParamIndex.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/strict/StrictHost.h"

namespace {

using refhost::strict::GuardedWorld;
using refhost::strict::StrictHost;

PF_MainEntryFunc Entry() {
    static const std::unique_ptr<refhost::LoadedModule> module =
        refhost::LoadModule(refhost::DefaultModulePath());
    return module->entry();
}

bool AllZero(const PF_EffectWorld& world) {
    const GuardedWorld zero(world.width, world.height,
                            (world.world_flags & PF_WorldFlag_DEEP) != 0);
    return refhost::strict::SamePixelsOver(world, zero.world(), world.width, world.height);
}

// A Classic pass used to read an input of the other depth as pixels of the
// output's depth: an 8-bit input read as 16-bit pixels is read to twice its
// length, past the end of its memory. Such an input is now not drawn, as one
// of another size is not: the fresh start's transparent black stays.
TEST(ModuleFaults, ClassicModesDoNotReadAnInputOfTheOtherDepth) {
    for (A_long transfer : {kTransferBlendClassic, kTransferCompositeOverClassic,
                            kTransferCompositeUnderClassic}) {
        for (bool deep_output : {true, false}) {
            SCOPED_TRACE("Transfer " + std::to_string(transfer) +
                         (deep_output ? ", 8-bit input, 16-bit output"
                                      : ", 16-bit input, 8-bit output"));
            StrictHost host(Entry());
            auto& instance = host.NewInstance();
            ASSERT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
            ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &instance), PF_Err_NONE);
            instance.Set(kParamInstance, kInstancePaste);
            instance.Set(kParamTransfer, transfer);
            instance.Set(kParamAccumulation, 0x10000);
            instance.Set(kParamClearTo, kClearToTransparent);
            // No guard bands on the input: a read past its rows leaves its
            // memory, which AddressSanitizer reports.
            GuardedWorld input(6, 3, !deep_output, {0, false, false});
            GuardedWorld output(6, 3, deep_output);
            input.FillRandom(5);
            output.FillRandom(6);
            EXPECT_EQ(host.Render(instance, input, output, 0), PF_Err_NONE);
            EXPECT_TRUE(AllZero(output.world()));
            ASSERT_EQ(host.ModuleWorlds().size(), 1u);
            EXPECT_TRUE(AllZero(host.ModuleWorlds().front()));
            EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
            EXPECT_TRUE(host.Violations().empty()) << host.Violations().front();
        }
    }
}

}  // namespace
