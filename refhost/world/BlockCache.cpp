#include "refhost/world/BlockCache.h"

#include <deque>
#include <mutex>
#include <utility>

#include "refhost/world/World.h"

namespace refhost::world {
namespace {

struct Kept {
    void* block;
    std::size_t bytes;
};

struct Cache {
    std::mutex mutex;
    std::deque<Kept> kept;  // oldest first
    std::size_t bytes = 0;
};

// Never destroyed: worlds may be freed by other objects' destructors at
// exit, after a cache with static storage would be gone. The blocks still
// kept then go with the process.
Cache& TheCache() {
    static Cache* cache = new Cache;
    return *cache;
}

// Under AddressSanitizer every block goes back to the allocator, so that a
// world used after it was disposed is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif

}  // namespace

void* TakeBlock(std::size_t bytes) {
    if (!kKeepBlocks || bytes < kMinBytes) return nullptr;
    Cache& cache = TheCache();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    for (auto it = cache.kept.rbegin(); it != cache.kept.rend(); ++it) {
        if (it->bytes == bytes) {
            void* block = it->block;
            cache.bytes -= bytes;
            cache.kept.erase(std::next(it).base());
            return block;
        }
    }
    return nullptr;
}

bool KeepBlock(void* block, std::size_t bytes) {
    if (!kKeepBlocks || block == nullptr || bytes < kMinBytes || bytes > kMaxBytes) return false;
    std::deque<Kept> dropped;
    {
        Cache& cache = TheCache();
        const std::lock_guard<std::mutex> lock(cache.mutex);
        while (!cache.kept.empty() &&
               (cache.kept.size() >= kMaxBlocks || cache.bytes + bytes > kMaxBytes)) {
            cache.bytes -= cache.kept.front().bytes;
            dropped.push_back(cache.kept.front());
            cache.kept.pop_front();
        }
        cache.kept.push_back(Kept{block, bytes});
        cache.bytes += bytes;
    }
    for (const Kept& k : dropped) FreeWorldBlock(k.block);
    return true;
}

void ReleaseBlocks() {
    std::deque<Kept> dropped;
    {
        Cache& cache = TheCache();
        const std::lock_guard<std::mutex> lock(cache.mutex);
        dropped.swap(cache.kept);
        cache.bytes = 0;
    }
    for (const Kept& k : dropped) FreeWorldBlock(k.block);
}

}  // namespace refhost::world
