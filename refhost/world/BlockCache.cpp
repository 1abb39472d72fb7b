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
    std::size_t max_blocks = kMaxBlocks;  // the limits, raised by reservations
    std::size_t max_bytes = kMaxBytes;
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

namespace {

// Takes the oldest blocks out of the cache until `blocks` more blocks of
// `bytes` more bytes fit within its limits; returns them for freeing outside
// the lock.
std::deque<Kept> MakeRoom(Cache& cache, std::size_t blocks, std::size_t bytes) {
    std::deque<Kept> dropped;
    while (!cache.kept.empty() && (cache.kept.size() + blocks > cache.max_blocks ||
                                   cache.bytes + bytes > cache.max_bytes)) {
        cache.bytes -= cache.kept.front().bytes;
        dropped.push_back(cache.kept.front());
        cache.kept.pop_front();
    }
    return dropped;
}

void FreeAll(const std::deque<Kept>& blocks) {
    for (const Kept& k : blocks) FreeWorldBlock(k.block);
}

}  // namespace

bool KeepBlock(void* block, std::size_t bytes) {
    if (!kKeepBlocks || block == nullptr || bytes < kMinBytes) return false;
    std::deque<Kept> dropped;
    {
        Cache& cache = TheCache();
        const std::lock_guard<std::mutex> lock(cache.mutex);
        if (bytes > cache.max_bytes || cache.max_blocks == 0) return false;
        dropped = MakeRoom(cache, 1, bytes);
        cache.kept.push_back(Kept{block, bytes});
        cache.bytes += bytes;
    }
    FreeAll(dropped);
    return true;
}

BlockReservation::BlockReservation(std::size_t blocks, std::size_t bytes)
    : blocks_(blocks), bytes_(bytes) {
    Cache& cache = TheCache();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    cache.max_blocks += blocks_;
    cache.max_bytes += bytes_;
}

BlockReservation::~BlockReservation() {
    std::deque<Kept> dropped;
    {
        Cache& cache = TheCache();
        const std::lock_guard<std::mutex> lock(cache.mutex);
        cache.max_blocks -= blocks_;
        cache.max_bytes -= bytes_;
        dropped = MakeRoom(cache, 0, 0);
    }
    FreeAll(dropped);
}

void ReleaseBlocks() {
    std::deque<Kept> dropped;
    {
        Cache& cache = TheCache();
        const std::lock_guard<std::mutex> lock(cache.mutex);
        dropped.swap(cache.kept);
        cache.bytes = 0;
    }
    FreeAll(dropped);
}

}  // namespace refhost::world
