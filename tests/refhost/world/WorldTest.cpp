// Worlds from refhost::NewWorld: every new world is transparent black, also
// when its pixel block is one a disposed world of the same size left, full
// of that world's pixels; kept blocks are bounded and handed out once.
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

}  // namespace
