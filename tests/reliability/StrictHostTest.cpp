// The strict host catches each way a module can break the host's rules.
// Every case is a tiny stand-in module that commits one breach when it
// renders; a module that keeps the rules leaves no violation.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/strict/StrictHost.h"

namespace {

using refhost::strict::GuardedWorld;
using refhost::strict::StrictHost;

// Both rectangles are null, which asks the host to copy the whole world. The host's error comes
// back unchanged, so a failure injected into copy reaches the caller as its own code.
PF_Err Copy(PF_InData* in, PF_EffectWorld* src, PF_EffectWorld* dst) {
    return in->utils->copy(in->effect_ref, src, dst, nullptr, nullptr);
}

PF_EffectWorld* Input(PF_ParamDef* params[]) { return &params[0]->u.ld; }

// Gives the address of the first pixel of row 0. Cases index from it by raw byte, below zero too,
// to step outside the pixel rows on purpose.
unsigned char* Bytes(const PF_EffectWorld& w) { return static_cast<unsigned char*>(w.data); }

// The stand-in modules' control setup: two popups, so that controls 1 and 2
// exist for the cases that use them.
PF_Err DeclareTwoPopups(PF_InData* in) {
    // Index -1 appends, so after the input layer in slot 0 the two popups land at 1 and 2, and the
    // instance then has three controls.
    for (int i = 0; i < 2; ++i) {
        PF_ParamDef def{};
        def.param_type = PF_Param_POPUP;
        def.u.pd.value = 1;
        def.u.pd.num_choices = 2;
        // The first refusal ends the setup with the host's own code. The test that fails the
        // second add_param expects exactly that code back from Send.
        if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &def)) return err;
    }
    return PF_Err_NONE;
}

// A new instance of host's stand-in module, its control setup sent.
refhost::strict::StrictInstance& ReadyInstance(StrictHost& host) {
    // A render throws std::logic_error until a control setup has succeeded, so tests that render
    // go through here first. The check below is EXPECT because ASSERT can't be used in a function
    // that returns a value.
    auto& instance = host.NewInstance();
    EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &instance), PF_Err_NONE);
    return instance;
}

// The host's error code is dropped: a caller learns of a failure only by the null pointer. A
// non-null result has to be released by the caller before the command ends, or the host reports
// the suite as still held.
const void* AcquireParamUtils(PF_InData* in) {
    const void* suite = nullptr;
    in->pica_basicP->AcquireSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, &suite);
    return suite;
}

// Each stand-in module does its one thing at render and returns 0.
using Breach = void (*)(PF_InData*, PF_OutData*, PF_ParamDef**, PF_EffectWorld*);

// One row per breach. The name also becomes the test's name once spaces and apostrophes are
// replaced, so it must stay unique after that, and violation is searched for as a substring of the
// reports.
struct Case {
    const char* name;
    Breach breach;
    const char* violation;  // part of the text the host must report
};

// The lambdas capture nothing, which is what lets them convert to the plain function pointer type
// Breach. Anything they need has to come from the four arguments or from statics.
const Case kCases[] = {
    {"disposes a world twice",
     [](PF_InData* in, PF_OutData*, PF_ParamDef**, PF_EffectWorld*) {
         PF_EffectWorld w{};
         in->utils->new_world(in->effect_ref, 2, 2, 0, &w);
         in->utils->dispose_world(in->effect_ref, &w);
         in->utils->dispose_world(in->effect_ref, &w);
     },
     "disposes a world a second time"},
    {"disposes the output",
     [](PF_InData* in, PF_OutData*, PF_ParamDef**, PF_EffectWorld* out) {
         in->utils->dispose_world(in->effect_ref, out);
     },
     "on the output, which the host owns"},
    {"disposes a world it never had",
     [](PF_InData* in, PF_OutData*, PF_ParamDef**, PF_EffectWorld*) {
         // The record points at itself: host_private is not null, yet no new_world call handed it
         // out.
         PF_EffectWorld w{};
         w.host_private = &w;
         in->utils->dispose_world(in->effect_ref, &w);
     },
     "a world the host does not know"},
    {"uses a world after disposing it",
     [](PF_InData* in, PF_OutData*, PF_ParamDef** params, PF_EffectWorld*) {
         PF_EffectWorld w{};
         in->utils->new_world(in->effect_ref, 3, 2, 0, &w);
         in->utils->dispose_world(in->effect_ref, &w);
         Copy(in, Input(params), &w);
     },
     "uses a world after disposing it"},
    {"alters the record of its own world",
     [](PF_InData* in, PF_OutData*, PF_ParamDef** params, PF_EffectWorld*) {
         PF_EffectWorld w{};
         in->utils->new_world(in->effect_ref, 3, 2, 0, &w);
         // The copy sees a width of 4 where the host made 3. The width is put back before the
         // dispose, so that call gets the record as new_world filled it and the copy is the only
         // breach.
         w.width += 1;
         Copy(in, Input(params), &w);
         w.width -= 1;
         in->utils->dispose_world(in->effect_ref, &w);
     },
     "altered record of a world it owns"},
    {"writes past the pixels of its own world",
     [](PF_InData* in, PF_OutData*, PF_ParamDef**, PF_EffectWorld*) {
         static PF_EffectWorld w{};  // kept: the guard check runs after the command
         in->utils->new_world(in->effect_ref, 3, 2, 0, &w);
         // Three 8-bit pixels of 4 bytes fill offsets 0 to 11, so offset 12 is the first one
         // outside the row.
         Bytes(w)[3 * sizeof(PF_Pixel8)] = 0;  // the first padding byte of row 0
     },
     "wrote outside the pixels of its world"},
    {"writes before the output's first row",
     [](PF_InData*, PF_OutData*, PF_ParamDef**, PF_EffectWorld* out) { Bytes(*out)[-1] ^= 0xFF; },
     "wrote outside the output's pixels"},
    {"changes the input's pixels",
     [](PF_InData*, PF_OutData*, PF_ParamDef** params, PF_EffectWorld*) {
         // Flipping a bit changes the byte whatever FillRandom put there; storing a constant could
         // happen to match it and leave nothing to report.
         Bytes(*Input(params))[0] ^= 1;
     },
     "changed the input's pixels"},
    {"copies into the input",
     [](PF_InData* in, PF_OutData*, PF_ParamDef** params, PF_EffectWorld* out) {
         // Source and destination are swapped against a normal render, so the host is asked to
         // write into the input.
         Copy(in, out, Input(params));
     },
     "writes into the input"},
    {"keeps a suite past the command",
     [](PF_InData* in, PF_OutData*, PF_ParamDef**, PF_EffectWorld*) { AcquireParamUtils(in); },
     "still holds \"PF Param Utils Suite\" version 2"},
    {"releases a suite it does not hold",
     [](PF_InData* in, PF_OutData*, PF_ParamDef**, PF_EffectWorld*) {
         in->pica_basicP->ReleaseSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2);
     },
     "which it does not hold"},
    {"uses a suite after releasing it",
     [](PF_InData* in, PF_OutData*, PF_ParamDef** params, PF_EffectWorld*) {
         const auto* suite = static_cast<const PF_ParamUtilsSuite2*>(AcquireParamUtils(in));
         in->pica_basicP->ReleaseSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2);
         suite->PF_UpdateParamUI(in->effect_ref, 2, params[2]);
     },
     "PF_UpdateParamUI called without holding"},
    {"disposes a handle twice",
     [](PF_InData* in, PF_OutData*, PF_ParamDef**, PF_EffectWorld*) {
         PF_Handle h = in->utils->host_new_handle(8);
         in->utils->host_dispose_handle(h);
         in->utils->host_dispose_handle(h);
     },
     "disposes a handle a second time"},
    {"writes past the block of a handle",
     [](PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_EffectWorld*) {
         PF_Handle h = in->utils->host_new_handle(8);
         // The block is 8 bytes long, offsets 0 to 7, so this writes the first byte after it.
         static_cast<unsigned char*>(*h)[8] = 0;
         out->global_data = h;
     },
     "wrote outside the block of a handle"},
    {"leaves global_data on a freed handle",
     [](PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_EffectWorld*) {
         // global_data is set first and not cleared after the dispose, so it still names the freed
         // handle when the command returns.
         PF_Handle h = in->utils->host_new_handle(8);
         out->global_data = h;
         in->utils->host_dispose_handle(h);
     },
     "global_data holds a handle that is not live"},
    {"overflows return_msg",
     [](PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_EffectWorld*) {
         const std::string longer(300, 'x');
         in->utils->ansi.strcpy(out->return_msg, longer.c_str());
     },
     "strcpy writes 300 characters where return_msg has room for 255"},
    {"changes the host's controls",
     [](PF_InData*, PF_OutData*, PF_ParamDef** params, PF_EffectWorld*) {
         // The popup was declared with value 1 and two choices, so 99 is sure to differ from what
         // the host stored.
         params[1]->u.pd.value = 99;
     },
     "changed the host's controls array"},
    {"passes another instance's effect_ref",
     [](PF_InData* in, PF_OutData*, PF_ParamDef** params, PF_EffectWorld* out) {
         // The Copy helper always passes the command's own effect_ref, so this case calls the host
         // directly with a null one.
         in->utils->copy(nullptr, Input(params), out, nullptr, nullptr);
     },
     "copy with an effect_ref that is not this command's"},
    {"changes the output's record",
     [](PF_InData*, PF_OutData*, PF_ParamDef**, PF_EffectWorld* out) { out->rowbytes += 4; },
     "changed the output's world record"},
};

// The stand-in module of the case being run.
Breach current_breach = nullptr;

// Declares the popups at control setup, runs the current breach at render and accepts every other
// command. It returns PF_Err_NONE after a breach, so only the host's violations can show what
// happened. current_breach must be set before the first render, since it is called without a null
// check.
PF_Err StandIn(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
               PF_LayerDef* output, void*) {
    if (cmd == PF_Cmd_PARAMS_SETUP) return DeclareTwoPopups(in);
    if (cmd == PF_Cmd_RENDER) current_breach(in, out, params, output);
    return PF_Err_NONE;
}

class Breaches : public ::testing::TestWithParam<Case> {};

// GoogleTest allows only letters, digits and underscores in these names, so "disposes the output"
// becomes "disposes_the_output". A case name with other punctuation would need its character added
// to the replacement.
INSTANTIATE_TEST_SUITE_P(Each, Breaches, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (c == ' ' || c == '\'') c = '_';
                             }
                             return name;
                         });

// Runs one breach in a fresh host, so violations from one case can't satisfy another.
TEST_P(Breaches, AreReported) {
    current_breach = GetParam().breach;
    StrictHost host(StandIn);
    auto& instance = ReadyInstance(host);
    GuardedWorld input(4, 3, false), output(4, 3, false);
    input.FillRandom(1);
    EXPECT_EQ(host.Render(instance, input, output, 0), PF_Err_NONE);
    ASSERT_FALSE(host.Violations().empty());
    std::string all;
    // One breach may lead to several reports, so they are joined and the expected text may be in
    // any of them.
    for (const std::string& v : host.Violations()) all += v + "\n";
    EXPECT_NE(all.find(GetParam().violation), std::string::npos) << all;
    // Commands() read after the render gives the number of that command, so this also checks that
    // the report names the render and not the control setup before it.
    const std::string render = "command " + std::to_string(host.Commands()) + " (render)";
    EXPECT_NE(all.find(render), std::string::npos) << all;
}

// A module that keeps every rule: makes a world, copies, holds a suite for
// one call, releases everything it made.
PF_Err WellBehaved(PF_Cmd cmd, PF_InData* in, PF_OutData*, PF_ParamDef* params[],
                   PF_LayerDef* output, void*) {
    if (cmd == PF_Cmd_PARAMS_SETUP) return DeclareTwoPopups(in);
    if (cmd != PF_Cmd_RENDER) return PF_Err_NONE;
    PF_EffectWorld w{};
    // The intermediate world takes the output's depth, so the copy into the output stays within
    // one depth.
    const A_long flags =
        (output->world_flags & PF_WorldFlag_DEEP) ? PF_NewWorldFlag_DEEP_PIXELS : 0;
    if (PF_Err err =
            in->utils->new_world(in->effect_ref, output->width, output->height, flags, &w)) {
        // No world was made, so there is nothing to dispose and leaving early is right. From here
        // on errors are kept in err instead, so that the dispose at the end is reached.
        return err;
    }
    PF_Err err = Copy(in, Input(params), &w);
    if (err == PF_Err_NONE) err = Copy(in, &w, output);
    const auto* suite = static_cast<const PF_ParamUtilsSuite2*>(AcquireParamUtils(in));
    if (suite != nullptr) {
        // An earlier error skips the call but not the release below it. A failed acquire skips
        // both and leaves err as it was.
        if (err == PF_Err_NONE) err = suite->PF_UpdateParamUI(in->effect_ref, 2, params[2]);
        in->pica_basicP->ReleaseSuite(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2);
    }
    // The result of the dispose is ignored, so a render whose dispose_world fails still returns
    // the code of the work before it.
    in->utils->dispose_world(in->effect_ref, &w);
    return err;
}

TEST(StrictHost, AWellBehavedModuleLeavesNoViolation) {
    StrictHost host(WellBehaved);
    auto& instance = ReadyInstance(host);
    const std::uint64_t before = host.FailableCalls();  // control setup's add_param
    for (const refhost::strict::RowLayout layout :
         {refhost::strict::kPacked, refhost::strict::kPadded, refhost::strict::kBottomUp}) {
        GuardedWorld input(5, 3, true, layout), output(5, 3, true, layout);
        input.FillRandom(2, true);
        ASSERT_EQ(host.Render(instance, input, output, 0), PF_Err_NONE);
        // The pixels went through two copies, input to the module's world and from there to the
        // output, so equal hashes show that both kept them under this row layout.
        EXPECT_EQ(output.PixelHash(), input.PixelHash());
    }
    EXPECT_TRUE(host.Violations().empty()) << host.Violations().front();
    // Every world made is disposed and every suite acquired released; the
    // calls went through the strict host, which saw them.
    EXPECT_EQ(host.LiveWorlds(), 0);
    EXPECT_EQ(host.HeldSuites(), 0);
    EXPECT_GT(host.FailableCalls(), before);
}

TEST(StrictHost, NewWorldsAreTransparentBlackBetweenIntactGuards) {
    for (const bool deep : {false, true}) {
        for (const refhost::strict::RowLayout layout :
             {refhost::strict::kPacked, refhost::strict::kPadded, refhost::strict::kBottomUp,
              refhost::strict::RowLayout{3, false, false}}) {
            GuardedWorld world(5, 3, deep, layout);
            EXPECT_TRUE(world.GuardsIntact());
            std::vector<unsigned char> zeros(5 * 3 * (deep ? 8 : 4), 0);
            // A hand-built record over tightly packed zeros: 20 bytes a row in 8-bit, 40 in
            // 16-bit. It only borrows the vector's memory, so zeros has to outlive it.
            const PF_EffectWorld plain{deep ? PF_WorldFlag_DEEP : 0, zeros.data(),
                                       5 * (deep ? 8 : 4), 5, 3, {}, nullptr};
            EXPECT_TRUE(refhost::strict::SamePixelsOver(world.world(), plain, 5, 3));
        }
    }
}

// A WellBehaved render makes six failable calls in order: new_world, copy, copy, AcquireSuite,
// PF_UpdateParamUI, dispose_world. ReleaseSuite is not counted. The positions below depend on that
// order, so a change to WellBehaved shifts them.
TEST(StrictHost, FailsTheChosenCallOnceAndSaysWhich) {
    StrictHost host(WellBehaved);
    auto& instance = ReadyInstance(host);
    GuardedWorld input(2, 2, false), output(2, 2, false);
    struct Expect {
        std::uint64_t nth;
        const char* callback;
    };
    for (const Expect e : {Expect{1, "new_world"}, Expect{3, "copy"}, Expect{4, "AcquireSuite"},
                           Expect{5, "PF_UpdateParamUI"}}) {
        // Counting starts afresh here: the two add_param calls of control setup and earlier
        // rounds' calls don't count, so 1 is the next render's new_world.
        host.FailCall(e.nth, 7001);
        const PF_Err err = host.Render(instance, input, output, 0);
        ASSERT_TRUE(host.Fired().has_value()) << e.callback;
        EXPECT_STREQ(host.Fired()->callback, e.callback);
        EXPECT_EQ(host.Fired()->command, host.Commands());
        // A failed AcquireSuite is the module's to handle; here it skips.
        EXPECT_EQ(err, std::string(e.callback) == "AcquireSuite" ? PF_Err_NONE : 7001);
        // Holds for each failure point: either the world was never made, or the module went on to
        // its dispose.
        EXPECT_EQ(host.LiveWorlds(), 0) << e.callback;
    }
    EXPECT_TRUE(host.Violations().empty()) << host.Violations().front();
}

TEST(StrictHost, AFailedDisposeEndsOwnershipWithoutFreeing) {
    StrictHost host(WellBehaved);
    auto& instance = ReadyInstance(host);
    GuardedWorld input(2, 2, false), output(2, 2, false);
    // Position 6 is the last failable call of a WellBehaved render, after its copies and its suite
    // call.
    host.FailCall(6, 7002);  // dispose_world
    EXPECT_EQ(host.Render(instance, input, output, 0), PF_Err_NONE);
    EXPECT_STREQ(host.Fired()->callback, "dispose_world");
    // The dispose reported failure, yet the world no longer counts as the module's, so a module is
    // not expected to try again and no leak is reported against it.
    EXPECT_EQ(host.LiveWorlds(), 0);
    EXPECT_TRUE(host.ModuleWorlds().empty());
    EXPECT_TRUE(host.Violations().empty());
}

}  // namespace

namespace {

TEST(StrictHost, SendsAnInstanceNothingButControlSetupUntilOneSucceeds) {
    StrictHost host(WellBehaved);
    auto& instance = host.NewInstance();
    GuardedWorld input(2, 2, false), output(2, 2, false);
    EXPECT_FALSE(instance.Ready());
    EXPECT_EQ(instance.ControlCount(), 1u);  // the input layer only
    // The host refuses by throwing before the module is called, which the command count of 0 below
    // confirms.
    EXPECT_THROW(host.Render(instance, input, output, 0), std::logic_error);
    EXPECT_THROW(host.Send(PF_Cmd_USER_CHANGED_PARAM, &instance), std::logic_error);
    EXPECT_THROW(host.Send(PF_Cmd_UPDATE_PARAMS_UI, &instance), std::logic_error);
    // Only control 0 exists so far, so index 1 is out of range.
    EXPECT_THROW(instance.Set(1, 2), std::out_of_range);
    EXPECT_EQ(host.Commands(), 0u);  // nothing was sent

    // A failed control setup leaves the instance unusable again.
    ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &instance), PF_Err_NONE);
    EXPECT_TRUE(instance.Ready());
    // The input layer plus the two popups.
    EXPECT_EQ(instance.ControlCount(), 3u);
    EXPECT_EQ(instance.Control(2).param_type, PF_Param_POPUP);
    // Counted from this point, so the first add_param of the next setup succeeds and the second is
    // refused.
    host.FailCall(2, 7001);  // the second add_param
    EXPECT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &instance), 7001);
    EXPECT_FALSE(instance.Ready());
    // The popup accepted before the failure is dropped as well: the count returns to 1, not 2.
    EXPECT_EQ(instance.ControlCount(), 1u);
    EXPECT_THROW(host.Render(instance, input, output, 0), std::logic_error);

    // The injected failure fires only once, so the same instance can be set up again and then
    // renders normally.
    ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP, &instance), PF_Err_NONE);
    EXPECT_EQ(host.Render(instance, input, output, 0), PF_Err_NONE);
    EXPECT_TRUE(host.Violations().empty()) << host.Violations().front();
}

}  // namespace
