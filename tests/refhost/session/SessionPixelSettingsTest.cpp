// Two sessions in one process with their own pixel settings: each renders
// the same bytes as a session on the process-wide settings, and neither's
// settings reach the process or the other session.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "refhost/module/ModuleLoader.h"
#include "refhost/pixels/PixelSettings.h"
#include "refhost/pixels/PixelThreads.h"
#include "refhost/session/ControlValues.h"
#include "refhost/session/Session.h"
#include "refhost/world/World.h"

namespace {

constexpr A_long kWidth = 512;  // large enough for the rows to be split
constexpr A_long kHeight = 256;

void Scribble(refhost::OwnedWorld& world, std::uint32_t seed) {
    for (A_long y = 0; y < kHeight; ++y) {
        for (A_long x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const auto byte = [&](int shift) { return static_cast<std::uint8_t>(seed >> shift); };
            refhost::Row<PF_Pixel8>(*world, y)[x] = PF_Pixel8{byte(24), byte(16), byte(8), byte(0)};
        }
    }
}

// Two frames through a Copy and a Paste in Screen at 60 %; the last result.
std::unique_ptr<refhost::OwnedWorld> Trail(refhost::Session& session) {
    auto copy = session.NewInstance();
    auto paste = session.NewInstance();
    refhost::SetPopup(session, *paste, "Instance", "paste");
    refhost::SetPopup(session, *paste, "Transfer", "screen");
    refhost::SetSlider(session, *paste, "Accumulation", 60.0);
    auto out = std::make_unique<refhost::OwnedWorld>(kWidth, kHeight, false);
    for (A_long k = 0; k < 2; ++k) {
        refhost::OwnedWorld frame(kWidth, kHeight, false);
        Scribble(frame, static_cast<std::uint32_t>(k + 1));
        refhost::OwnedWorld stored(kWidth, kHeight, false);
        EXPECT_EQ(session.Render(*copy, *frame, *stored, k), PF_Err_NONE);
        EXPECT_EQ(session.Render(*paste, *frame, **out, k), PF_Err_NONE);
    }
    return out;
}

bool SameBytes(const refhost::OwnedWorld& a, const refhost::OwnedWorld& b) {
    for (A_long y = 0; y < kHeight; ++y) {
        if (std::memcmp(refhost::Row<PF_Pixel8>(*a, y), refhost::Row<PF_Pixel8>(*b, y),
                        kWidth * sizeof(PF_Pixel8)) != 0) {
            return false;
        }
    }
    return true;
}

TEST(SessionPixelSettings, StayWithTheirSessionAndLeaveTheBytesAlone) {
    refhost::SetPixelThreads(1);
    refhost::Session plain(refhost::DefaultModulePath());
    refhost::Session threaded(refhost::DefaultModulePath());
    threaded.SetPixelSettings(refhost::PixelSettings{4, refhost::pixels::KernelPath::kFastest});
    refhost::Session general(refhost::DefaultModulePath());
    general.SetPixelSettings(refhost::PixelSettings{3, refhost::pixels::KernelPath::kGeneral});

    const auto expected = Trail(plain);
    EXPECT_TRUE(SameBytes(*Trail(threaded), *expected));
    EXPECT_TRUE(SameBytes(*Trail(general), *expected));
    EXPECT_TRUE(SameBytes(*Trail(plain), *expected));
    EXPECT_EQ(refhost::CurrentPixelSettings(),
              (refhost::PixelSettings{1, refhost::pixels::KernelPath::kFastest}));
}

}  // namespace
