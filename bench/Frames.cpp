#include "bench/Frames.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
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

// The last-level cache of the whole machine: the sum of the distinct
// level-3 caches sysfs lists (one per group of cores sharing one). sysconf's
// figure comes from the processor's own description, which a virtual
// machine may get wrong (384 MiB for a 32 MiB cache on one test machine:
// twelve times too many sets, 2.4 GB a case); it is the fallback.
std::size_t LastLevelCache() {
    std::set<std::string> groups;
    std::size_t total = 0;
    for (int cpu = 0;; ++cpu) {
        const std::string dir =
            "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cache/index3/";
        std::ifstream size_file(dir + "size");
        std::ifstream shared_file(dir + "shared_cpu_list");
        std::string size_text;
        std::string shared;
        if (!(size_file >> size_text) || !(shared_file >> shared)) break;
        if (!groups.insert(shared).second) continue;
        std::size_t kib = 0;
        for (const char c : size_text) {
            if (c < '0' || c > '9') break;
            kib = kib * 10 + static_cast<std::size_t>(c - '0');
        }
        total += size_text.find('M') != std::string::npos ? kib << 20 : kib << 10;
    }
    if (total > 0) return total;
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

// The frames of one size and content, worlds or plain buffers, with what
// they hold in memory and when a case last asked for them.
struct Entry {
    std::vector<StoredWorld> worlds;
    std::vector<Buffer> buffers;
    std::size_t bytes = 0;
    std::uint64_t last_use = 0;
    Random random;  // seeded from the kind and key: frames made again are the same
};

// Frames stay while they fit in the budget, so that cases of the same size
// share them; when a case needs others and the total would pass the budget,
// the frames used least recently go first. A full run (every size, depth
// and content) then stays within the budget plus one case's frames.
constexpr std::size_t kBudget = std::size_t{2} << 30;

enum class Kind { kWorlds, kBuffers };

std::map<std::tuple<Kind, Key>, Entry>& Store() {
    static std::map<std::tuple<Kind, Key>, Entry> store;
    return store;
}

std::uint64_t NextUse() {
    static std::uint64_t clock = 0;
    return ++clock;
}

// The entry for kind and key, after freeing the least recently used others
// until those left and adding more bytes to this one fit in the budget.
Entry& Use(Kind kind, const Key& key, std::size_t more_bytes) {
    auto& store = Store();
    const auto id = std::make_tuple(kind, key);
    Entry& entry = store[id];
    entry.last_use = NextUse();
    auto total = [&] {
        std::size_t sum = 0;
        for (const auto& [k, e] : store) sum += e.bytes;
        return sum;
    };
    while (total() + more_bytes > kBudget) {
        auto oldest = store.end();
        for (auto it = store.begin(); it != store.end(); ++it) {
            if (it->first != id && it->second.bytes > 0 &&
                (oldest == store.end() || it->second.last_use < oldest->second.last_use)) {
                oldest = it;
            }
        }
        if (oldest == store.end()) break;  // this entry alone passes the budget
        oldest->second = Entry{};
    }
    if (entry.bytes == 0) {
        entry.random.state ^= (static_cast<std::uint64_t>(std::get<0>(key)) << 40) ^
                              (static_cast<std::uint64_t>(std::get<1>(key)) << 20) ^
                              (static_cast<std::uint64_t>(std::get<2>(key)) << 8) ^
                              (static_cast<std::uint64_t>(std::get<3>(key)) << 4) ^
                              static_cast<std::uint64_t>(kind);
    }
    return entry;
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
    const std::size_t count = SetCount(size, per_set) * per_set;
    const Key key = KeyOf(size, content);
    const std::size_t have = Store()[std::make_tuple(Kind::kWorlds, key)].worlds.size();
    const std::size_t more = count > have ? (count - have) * 2 * size.Bytes() : 0;
    Entry& entry = Use(Kind::kWorlds, key, more);
    auto& worlds = entry.worlds;
    while (worlds.size() < count) {
        auto world = std::make_unique<refhost::OwnedWorld>(size.width, size.height, size.deep);
        unsigned char* data = static_cast<unsigned char*>((*world)->data);
        const std::size_t bytes = static_cast<std::size_t>((*world)->rowbytes) *
                                  static_cast<std::size_t>(size.height);
        Randomize(data, bytes, size.deep, entry.random);
        if (content == Content::kOpaque) MakeOpaque(data, bytes, size.deep);
        worlds.push_back(StoredWorld{std::move(world), std::vector<unsigned char>(data, data + bytes)});
        entry.bytes += 2 * bytes;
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
    const std::size_t count = SetCount(size, per_set) * per_set;
    const Key key = KeyOf(size);
    const std::size_t have = Store()[std::make_tuple(Kind::kBuffers, key)].buffers.size();
    const std::size_t more = count > have ? (count - have) * size.Bytes() : 0;
    Entry& entry = Use(Kind::kBuffers, key, more);
    auto& buffers = entry.buffers;
    while (buffers.size() < count) {
        Buffer buffer{std::make_unique<unsigned char[]>(size.Bytes())};
        Randomize(buffer.bytes.get(), size.Bytes(), size.deep, entry.random);
        buffers.push_back(std::move(buffer));
        entry.bytes += size.Bytes();
    }
    std::vector<unsigned char*> out;
    for (std::size_t k = 0; k < count; ++k) out.push_back(buffers[k].bytes.get());
    return out;
}

}  // namespace bench
