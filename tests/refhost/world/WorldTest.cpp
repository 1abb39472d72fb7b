// Worlds from refhost::NewWorld: every new world is transparent black, also
// when its pixel block is one a disposed world of the same size left, full
// of that world's pixels; kept blocks are bounded and handed out once. A
// world made for overwriting gets a kept block as it was left, and a
// reservation keeps room for more blocks while it lives.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <vector>

#include "refhost/world/BlockCache.h"
#include "refhost/world/World.h"

namespace {

// Every byte of every row, padding included, is zero.
bool AllZero(const PF_EffectWorld& world) {
    const auto* bytes = static_cast<const unsigned char*>(world.data);
    const std::size_t size = static_cast<std::size_t>(world.rowbytes) * world.height;
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

TEST(World, ANewWorldIsTransparentBlackWhereverItsMemoryComesFrom) {
    for (const bool deep : {false, true}) {
        for (const A_long side : {8, 1024}) {  // below and above the kept-block size
            for (int round = 0; round < 3; ++round) {
                refhost::OwnedWorld world(side, side, deep);
                ASSERT_TRUE(AllZero(*world)) << "side " << side << ", round " << round;
                std::memset(world->data, 0xA5,
                            static_cast<std::size_t>(world->rowbytes) * world->height);
            }
        }
    }
    refhost::world::ReleaseBlocks();
}

TEST(World, KeptBlocksAreBoundedAndHandedOutOnce) {
    refhost::world::ReleaseBlocks();
    // More frame-sized worlds at once than are ever kept; all freed, then
    // as many made again: no two live worlds share a block.
    std::vector<refhost::OwnedWorld> worlds;
    for (std::size_t n = 0; n < refhost::world::kMaxBlocks + 3; ++n) worlds.emplace_back(1920, 1080, false);
    worlds.clear();
    std::set<void*> blocks;
    for (std::size_t n = 0; n < refhost::world::kMaxBlocks + 3; ++n) {
        worlds.emplace_back(1920, 1080, false);
        EXPECT_TRUE(blocks.insert(worlds.back()->data).second) << "a block handed out twice";
        EXPECT_TRUE(AllZero(*worlds.back()));
    }
    worlds.clear();
    refhost::world::ReleaseBlocks();
}

// Under AddressSanitizer no block is kept (BlockCache.h).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeeps = false;
#else
constexpr bool kKeeps = true;
#endif

// How many blocks of bytes the cache holds now; takes them all out and
// frees them.
std::size_t DrainBlocks(std::size_t bytes) {
    std::size_t n = 0;
    while (void* block = refhost::world::TakeBlock(bytes)) {
        refhost::FreeWorldBlock(block);
        ++n;
    }
    return n;
}

void Paint(refhost::OwnedWorld& world, unsigned char value) {
    std::memset(world->data, value, static_cast<std::size_t>(world->rowbytes) * world->height);
}

TEST(World, AWorldForOverwriteIsClearWhenNewAndAsLeftWhenKept) {
    refhost::world::ReleaseBlocks();
    using refhost::Contents;
    {
        refhost::OwnedWorld fresh(1024, 1024, false, Contents::kForOverwrite);
        EXPECT_TRUE(AllZero(*fresh)) << "a block new to the process is cleared";
        Paint(fresh, 0x5A);
    }
    refhost::OwnedWorld again(1024, 1024, false, Contents::kForOverwrite);
    const auto* first = static_cast<const unsigned char*>(again->data);
    EXPECT_EQ(first[0], kKeeps ? 0x5A : 0x00);
    Paint(again, 0x5A);
    again = refhost::OwnedWorld();
    EXPECT_TRUE(AllZero(*refhost::OwnedWorld(1024, 1024, false))) << "NewWorld still clears";
    refhost::world::ReleaseBlocks();
}

TEST(World, AReservationKeepsRoomWhileItLivesAndGivesItBackAfter) {
    refhost::world::ReleaseBlocks();
    const std::size_t bytes = refhost::WorldBytes(1920, 1080, false);
    const std::size_t many = refhost::world::kMaxBlocks + 8;
    {
        const refhost::world::BlockReservation reserved(8, 8 * bytes);
        std::vector<refhost::OwnedWorld> worlds;
        for (std::size_t n = 0; n < many; ++n) worlds.emplace_back(1920, 1080, false);
        EXPECT_EQ(static_cast<std::size_t>(worlds.front()->rowbytes) * 1080, bytes);
        worlds.clear();
        EXPECT_EQ(DrainBlocks(bytes), kKeeps ? many : 0);
        for (std::size_t n = 0; n < many; ++n) worlds.emplace_back(1920, 1080, false);
        worlds.clear();
    }
    EXPECT_EQ(DrainBlocks(bytes), kKeeps ? refhost::world::kMaxBlocks : 0)
        << "the blocks over the limits are freed when the reservation ends";
}

}  // namespace
