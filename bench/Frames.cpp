#include "bench/Frames.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "refhost/world/World.h"

#if __has_include(<unistd.h>)
#include <unistd.h>
#endif

namespace bench {
namespace {

// Sets together span at least this many times the last-level cache.
constexpr std::size_t kCacheMultiple = 3;
constexpr std::size_t kAssumedCache = std::size_t{32} << 20;

std::size_t LastLevelCache() {
#ifdef _SC_LEVEL3_CACHE_SIZE
    const long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (l3 > 0) return static_cast<std::size_t>(l3);
#endif
    return kAssumedCache;
}

// xorshift64*: fast, deterministic pixels.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
};

// Random channels; 16-bit ones within full scale (0..32767, and 32768 for
// opaque alphas a quarter of the time), 8-bit alphas opaque a quarter of the
// time too, as real footage has many opaque pixels.
void Randomize(unsigned char* bytes, std::size_t size, bool deep, Random& random) {
    if (!deep) {
        for (std::size_t i = 0; i + 8 <= size; i += 8) {
            std::uint64_t v = random.Next();
            if ((v >> 62) == 0) v |= 0xFF000000FFull;
            std::memcpy(bytes + i, &v, 8);
        }
        return;
    }
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t v = random.Next() & 0x7FFF7FFF7FFF7FFFull;
        if ((v >> 13) % 4 == 0) v = (v & ~0xFFFFull) | 0x8000u;
        std::memcpy(bytes + i, &v, 8);
    }
}

// Every alpha made full scale.
void MakeOpaque(unsigned char* bytes, std::size_t size, bool deep) {
    const std::size_t pixel = deep ? 8 : 4;
    for (std::size_t i = 0; i + pixel <= size; i += pixel) {
        if (deep) {
            const std::uint16_t full = PF_MAX_CHAN16;
            std::memcpy(bytes + i, &full, sizeof full);
        } else {
            bytes[i] = PF_MAX_CHAN8;
        }
    }
}

using Key = std::tuple<A_long, A_long, bool, Content>;

Key KeyOf(const FrameSize& size, Content content = Content::kRandom) {
    return Key{size.width, size.height, size.deep, content};
}

struct Buffer {
    std::unique_ptr<unsigned char[]> bytes;
};

// A world and the pixels it was made with.
struct StoredWorld {
    std::unique_ptr<refhost::OwnedWorld> world;
    std::vector<unsigned char> first;
};

std::map<Key, std::vector<StoredWorld>>& WorldStore() {
    static std::map<Key, std::vector<StoredWorld>> store;
    return store;
}

std::map<Key, std::vector<Buffer>>& BufferStore() {
    static std::map<Key, std::vector<Buffer>> store;
    return store;
}

Random& SharedRandom() {
    static Random random;
    return random;
}

}  // namespace

std::size_t FrameSize::Bytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           (deep ? sizeof(PF_Pixel16) : sizeof(PF_Pixel8));
}

std::string FrameSize::Name() const {
    return std::string(deep ? "16/" : "8/") + std::to_string(width) + "x" + std::to_string(height);
}

std::size_t SetCount(const FrameSize& size, std::size_t per_set) {
    const std::size_t set_bytes = size.Bytes() * per_set;
    const std::size_t wanted = kCacheMultiple * LastLevelCache();
    return std::max<std::size_t>(2, (wanted + set_bytes - 1) / set_bytes);
}

std::vector<PF_EffectWorld*> Worlds(const FrameSize& size, std::size_t per_set, Content content) {
    auto& worlds = WorldStore()[KeyOf(size, content)];
    const std::size_t count = SetCount(size, per_set) * per_set;
    while (worlds.size() < count) {
        auto world = std::make_unique<refhost::OwnedWorld>(size.width, size.height, size.deep);
        unsigned char* data = static_cast<unsigned char*>((*world)->data);
        const std::size_t bytes = static_cast<std::size_t>((*world)->rowbytes) *
                                  static_cast<std::size_t>(size.height);
        Randomize(data, bytes, size.deep, SharedRandom());
        if (content == Content::kOpaque) MakeOpaque(data, bytes, size.deep);
        worlds.push_back(StoredWorld{std::move(world), std::vector<unsigned char>(data, data + bytes)});
    }
    std::vector<PF_EffectWorld*> out;
    for (std::size_t k = 0; k < count; ++k) {
        PF_EffectWorld* world = worlds[k].world->get();
        std::memcpy(world->data, worlds[k].first.data(), worlds[k].first.size());
        out.push_back(world);
    }
    return out;
}

std::vector<unsigned char*> Buffers(const FrameSize& size, std::size_t per_set) {
    auto& buffers = BufferStore()[KeyOf(size)];
    const std::size_t count = SetCount(size, per_set) * per_set;
    while (buffers.size() < count) {
        Buffer buffer{std::make_unique<unsigned char[]>(size.Bytes())};
        Randomize(buffer.bytes.get(), size.Bytes(), size.deep, SharedRandom());
        buffers.push_back(std::move(buffer));
    }
    std::vector<unsigned char*> out;
    for (std::size_t k = 0; k < count; ++k) out.push_back(buffers[k].bytes.get());
    return out;
}

}  // namespace bench
