// One session shared by several users: it runs from the first Join to the
// last Leave, and its lock keeps commands from several threads apart.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "refhost/module/ModuleLoader.h"
#include "refhost/session/ControlValues.h"
#include "refhost/session/SharedSession.h"
#include "refhost/world/World.h"

namespace {

TEST(SharedSession, RunsFromTheFirstJoinToTheLastLeave) {
    refhost::SharedSession shared(refhost::DefaultModulePath(), {});
    EXPECT_THROW(shared.Lock(), std::logic_error);
    shared.Join();
    shared.Join();
    EXPECT_EQ(shared.Users(), 2);
    EXPECT_FALSE(shared.Lock()->About().empty());
    shared.Leave();
    EXPECT_NO_THROW(shared.Lock());
    shared.Leave();
    EXPECT_THROW(shared.Lock(), std::logic_error);
    shared.Leave();  // one too many: ignored
    EXPECT_EQ(shared.Users(), 0);
    shared.Join();  // a new session
    EXPECT_NO_THROW(shared.Lock());
    shared.Leave();
}

TEST(SharedSession, AFailedStartAddsNoUser) {
    refhost::SharedSession shared("/nonexistent/Vorlant.so", {});
    EXPECT_THROW(shared.Join(), refhost::ModuleLoadError);
    EXPECT_EQ(shared.Users(), 0);
}

// Instances on several threads, each rendering through its own Access: no
// two commands ever overlap, and each Copy render stores its own frame
// (a Paste at 100 % Blend right after it, under the same lock, shows it).
TEST(SharedSession, TheLockKeepsThreadsCommandsApart) {
    refhost::SharedSession shared(refhost::DefaultModulePath(), {});
    shared.Join();
    constexpr int kThreads = 4;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::unique_ptr<refhost::EffectInstance> copy;
            std::unique_ptr<refhost::EffectInstance> paste;
            {
                auto session = shared.Lock();
                copy = session->NewInstance();
                paste = session->NewInstance();
                refhost::SetPopup(*session, *paste, "Instance", "paste");
                refhost::SetSlider(*session, *paste, "Accumulation", 100.0);
            }
            refhost::OwnedWorld frame(16, 8, false);
            refhost::OwnedWorld out(16, 8, false);
            for (A_long y = 0; y < 8; ++y) {
                for (A_long x = 0; x < 16; ++x) {
                    refhost::Row<PF_Pixel8>(*frame, y)[x] =
                        PF_Pixel8{255, static_cast<std::uint8_t>(t * 40), 7, 9};
                }
            }
            for (int round = 1; round <= 30; ++round) {
                auto session = shared.Lock();
                overlaps += inside.fetch_add(1) != 0;
                session->Render(*copy, *frame, *out, round);
                refhost::OwnedWorld other(16, 8, false);
                session->Render(*paste, *other, *out, round);
                wrong += refhost::Row<PF_Pixel8>(*out, 3)[5].red != t * 40;
                inside.fetch_sub(1);
            }
            auto session = shared.Lock();
            copy.reset();
            paste.reset();
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    shared.Leave();
}

}  // namespace
