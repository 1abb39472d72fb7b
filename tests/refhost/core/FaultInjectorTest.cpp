// The hosts' one fault injector: faults addressed by callback name and
// position, or by position among all failable calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "refhost/core/FaultInjector.h"

namespace refhost::core {
namespace {

// Which calls of a run, by 1-based place, fail (and with what code).
std::vector<std::pair<int, PF_Err>> Fired(FaultInjector& faults,
                                          const std::vector<const char*>& calls) {
    std::vector<std::pair<int, PF_Err>> fired;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (auto fault = faults.Check(calls[i], IsFailable(calls[i]))) {
            fired.emplace_back(static_cast<int>(i + 1), fault->code);
        }
    }
    return fired;
}

const std::vector<const char*> kRun = {"sqrt",  "new_world", "copy", "host_dispose_handle",
                                       "copy",  "strcpy",    "copy", "AcquireSuite"};

TEST(FaultInjector, ByNameCountsOnlyThatCallback) {
    FaultInjector faults;
    faults.Arm("copy", 2, 11);
    EXPECT_EQ(Fired(faults, kRun), (std::vector<std::pair<int, PF_Err>>{{5, 11}}));
    EXPECT_FALSE(faults.AnyArmed()) << "a fault fires once";
}

TEST(FaultInjector, WithoutANameCountsFailableCallsOnly) {
    FaultInjector faults;
    faults.Arm("", 3, 12);  // new_world, copy, then the second copy
    EXPECT_EQ(Fired(faults, kRun), (std::vector<std::pair<int, PF_Err>>{{5, 12}}));
    EXPECT_EQ(faults.FailableCalls(), 5u);
}

TEST(FaultInjector, SeveralFaultsAtOnceEachFireAtTheirPlace) {
    FaultInjector faults;
    faults.Arm("copy", 1, 1);
    faults.Arm("copy", 2, 2);  // counted from when it was armed, past the first
    faults.Arm("AcquireSuite", 1, 3, true);
    EXPECT_EQ(Fired(faults, kRun),
              (std::vector<std::pair<int, PF_Err>>{{3, 1}, {5, 2}, {8, 3}}));
}

TEST(FaultInjector, CancelAndNthZeroArmNothing) {
    FaultInjector faults;
    faults.Arm("copy", 0, 1);
    EXPECT_FALSE(faults.AnyArmed());
    faults.Arm("", 1, 1);
    faults.Cancel();
    EXPECT_TRUE(Fired(faults, kRun).empty());
}

TEST(FaultInjector, NullSuiteIsCarriedWithTheFault) {
    FaultInjector faults;
    faults.Arm("AcquireSuite", 1, 0, true);
    const auto fault = faults.Check("AcquireSuite", true);
    ASSERT_TRUE(fault.has_value());
    EXPECT_TRUE(fault->null_suite);
    EXPECT_EQ(fault->code, PF_Err_NONE);
}

}  // namespace
}  // namespace refhost::core
