// Named trail buffers: a name always gives the same shared session, and
// different names keep different accumulation frames.
#include <gtest/gtest.h>

#include "refhost/module/ModuleLoader.h"
#include "refhost/session/ControlValues.h"
#include "refhost/session/SharedSessions.h"
#include "refhost/world/World.h"

namespace {

// Opaque 8-bit world, 4 by 2, with green and blue at zero, so red is the one channel that tells
// two frames apart.
refhost::OwnedWorld Flat(std::uint8_t red) {
    refhost::OwnedWorld world(4, 2, false);
    for (A_long y = 0; y < 2; ++y) {
        for (A_long x = 0; x < 4; ++x) refhost::Row<PF_Pixel8>(*world, y)[x] = PF_Pixel8{255, red, 0, 0};
    }
    return world;
}

// Copy stores red in its buffer; a Paste at 100 % Blend on another frame
// then shows what that buffer holds.
TEST(SharedSessions, EachNameKeepsItsOwnAccumulationFrame) {
    refhost::SharedSessions buffers(refhost::DefaultModulePath(), {});
    EXPECT_EQ(&buffers.Buffer("a"), &buffers.Buffer("a"));
    EXPECT_NE(&buffers.Buffer("a"), &buffers.Buffer(""));

    struct Pair {
        refhost::SharedSession* shared;
        std::unique_ptr<refhost::EffectInstance> copy, paste;
    };
    // The pairs hold plain pointers, so the first buffer has to stay at its address when the
    // second name is looked up.
    Pair pairs[2] = {{&buffers.Buffer("a"), {}, {}}, {&buffers.Buffer("b"), {}, {}}};
    for (Pair& pair : pairs) {
        // Join has to come before Lock, which throws while a session has no users.
        pair.shared->Join();
        auto session = pair.shared->Lock();
        pair.copy = session->NewInstance();
        pair.paste = session->NewInstance();
        refhost::SetPopup(*session, *pair.paste, "Instance", "paste");
        refhost::SetSlider(*session, *pair.paste, "Accumulation", 100.0);
    }
    refhost::OwnedWorld out = Flat(0);
    // Both copies run before either paste: if the two names shared one frame, the 50 stored second
    // would replace the 200 and the first paste would show 50.
    for (int i = 0; i < 2; ++i) {
        auto session = pairs[i].shared->Lock();
        ASSERT_EQ(session->Render(*pairs[i].copy, *Flat(i == 0 ? 200 : 50), *out, 1), PF_Err_NONE);
    }
    for (int i = 0; i < 2; ++i) {
        auto session = pairs[i].shared->Lock();
        // Red 9 matches neither stored value, so a paste that merely passed its input through
        // would fail.
        ASSERT_EQ(session->Render(*pairs[i].paste, *Flat(9), *out, 1), PF_Err_NONE);
        EXPECT_EQ(refhost::Row<PF_Pixel8>(*out, 1)[3].red, i == 0 ? 200 : 50) << "buffer " << i;
    }
    for (Pair& pair : pairs) {
        {
            // The instances go while their session still runs and under its lock; the block then
            // gives up the lock before Leave, which ends the session.
            auto session = pair.shared->Lock();
            pair.copy.reset();
            pair.paste.reset();
        }
        pair.shared->Leave();
        EXPECT_EQ(pair.shared->Users(), 0);
    }
}

}  // namespace
