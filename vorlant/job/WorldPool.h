// Worlds of one size and depth, reused: a layer's decoded frames and the
// render's results come and go at the clip's rate, and a fresh frame-sized
// world costs the system's page faults and the host's clearing every time.
// (Worlds the module makes and disposes go through refhost's own block
// cache, refhost/world/BlockCache.h; this pool keeps whole worlds of the
// tool's own streams, which are handed on between threads.)
//
// What a world holds when taken is the caller's choice: Take leaves what
// its last user wrote, for a caller that writes every pixel (a decoded
// frame); TakeCleared makes it transparent black, as a new world is (a
// result the layers are stacked onto).
#ifndef VORLANT_TOOL_JOB_WORLD_POOL_H
#define VORLANT_TOOL_JOB_WORLD_POOL_H

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "refhost/pixels/PixelSettings.h"
#include "refhost/world/World.h"

namespace vorlant {

class WorldPool : public std::enable_shared_from_this<WorldPool> {
public:
    // Worlds of width x height at the given depth; at most `keep` unused
    // ones are kept for reuse.
    static std::shared_ptr<WorldPool> Make(int width, int height, bool deep, std::size_t keep);

    // A world of the pool's size and depth whose pixels are whatever an
    // earlier user left (transparent black when new): the caller writes
    // every pixel. When the last owner lets go it returns to the pool, which
    // lives as long as any of its worlds. Any thread. Throws std::bad_alloc.
    std::shared_ptr<refhost::OwnedWorld> Take();

    // Take, with every pixel set to transparent black by the host's fill,
    // run with pixels. Throws ModuleError when the fill fails.
    std::shared_ptr<refhost::OwnedWorld> TakeCleared(const refhost::PixelSettings& pixels);

private:
    WorldPool(int width, int height, bool deep, std::size_t keep);
    void Give(refhost::OwnedWorld* world);

    int width_;
    int height_;
    bool deep_;
    std::size_t keep_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<refhost::OwnedWorld>> free_;
};

}  // namespace vorlant

#endif
