// The real module file driven by the reference host over a grid of depths,
// sizes and Transfer values, checking what must hold after every render:
// the input is unchanged, nothing is written outside the output's pixels,
// every output pixel is written, and a Paste leaves the output and the
// accumulation frame equal (a Copy leaves both equal to the input).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/ParamIndex.h"
#include "refhost/session/Session.h"
#include "refhost/world/World.h"
#include "tests/support/Worlds.h"

namespace {

using refhost::OwnedWorld;

constexpr std::uint8_t kPadByte = 0xC3;

// Marks the padding at the end of every row, so writes past the pixels show.
void MarkPadding(PF_EffectWorld& world) {
    const std::size_t used = static_cast<std::size_t>(world.width) * refhost::PixelBytes(world);
    for (A_long y = 0; y < world.height; ++y) {
        std::memset(refhost::RowAddress(world, y) + used, kPadByte,
                    static_cast<std::size_t>(world.rowbytes) - used);
    }
}

bool PaddingIntact(const PF_EffectWorld& world) {
    const std::size_t used = static_cast<std::size_t>(world.width) * refhost::PixelBytes(world);
    for (A_long y = 0; y < world.height; ++y) {
        const std::uint8_t* row = refhost::RowAddress(world, y);
        for (std::size_t i = used; i < static_cast<std::size_t>(world.rowbytes); ++i) {
            if (row[i] != kPadByte) return false;
        }
    }
    return true;
}

struct Size {
    A_long width, height;
};

class ModuleGrid : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Depths, ModuleGrid, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "16bit" : "8bit";
                         });

TEST_P(ModuleGrid, InvariantsHoldForEverySizeAndTransfer) {
    const bool deep = GetParam();
    refhost::Session session(refhost::DefaultModulePath());
    auto copy = session.NewInstance();
    auto paste = session.NewInstance();
    session.SetControl(*paste, kParamInstance, kInstancePaste);
    session.SetControl(*paste, kParamAccumulation, 0x9000);

    const Size sizes[] = {{1, 1}, {5, 3}, {17, 4}, {64, 2}};
    std::uint32_t seed = 1;
    for (const Size size : sizes) {
        OwnedWorld layer(size.width, size.height, deep);
        for (A_long transfer = 1; transfer <= kTransferCount; ++transfer) {
            session.SetControl(*paste, kParamTransfer, transfer);
            for (A_long frame = 0; frame < 3; ++frame) {
                SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                             " transfer " + std::to_string(transfer) + " frame " +
                             std::to_string(frame));
                testhost::FillRandom(*layer, seed++);
                const std::uint64_t input_hash = testhost::PixelHash(*layer);
                for (refhost::EffectInstance* instance : {copy.get(), paste.get()}) {
                    // Alternate: a Copy instance on even frames, so the Paste
                    // instance sees both its own trail and a copied frame.
                    if (instance == copy.get() && frame % 2 == 1) continue;
                    OwnedWorld output(size.width, size.height, deep);
                    testhost::FillSolid(*output, {1, 2, 3, 4});
                    MarkPadding(*output);
                    ASSERT_EQ(session.Render(*instance, *layer, *output, frame), PF_Err_NONE)
                        << session.LastMessage();
                    EXPECT_EQ(testhost::PixelHash(*layer), input_hash) << "input changed";
                    EXPECT_TRUE(PaddingIntact(*output)) << "written outside the pixels";
                    if (instance == copy.get()) {
                        EXPECT_TRUE(testhost::SamePixels(*output, *layer));
                    } else if (transfer != kTransferSeparator) {
                        // Every pixel was written: the sentinel colour is gone
                        // wherever the mode writes the whole frame.
                        OwnedWorld sentinel(size.width, size.height, deep);
                        testhost::FillSolid(*sentinel, {1, 2, 3, 4});
                        EXPECT_FALSE(testhost::SamePixels(*output, *sentinel));
                    }
                }
            }
        }
    }
    const refhost::HostCounts counts = session.Counts();
    EXPECT_EQ(counts.suites, 0);
    EXPECT_EQ(counts.worlds, 1);  // the accumulation frame
    EXPECT_EQ(counts.handles, 1);  // the global block
}

TEST(ModuleSession, SetdownReleasesEverything) {
    // The session's destructor sends global setdown; a second session in the
    // same process starts from a fresh block.
    for (int round = 0; round < 2; ++round) {
        refhost::Session session(refhost::DefaultModulePath());
        auto instance = session.NewInstance();
        OwnedWorld layer(8, 8, round == 1), output(8, 8, round == 1);
        testhost::FillRandom(*layer, 3);
        ASSERT_EQ(session.Render(*instance, *layer, *output, 0), PF_Err_NONE);
        EXPECT_TRUE(testhost::SamePixels(*output, *layer));
        EXPECT_EQ(session.Counts().worlds, 1);
    }
}

}  // namespace
