// The memory references every ratio is taken against, measured in the same
// run: memcpy and memset of a frame, a loop that reads two frames and writes
// a third (R2W1), one that reads two and writes the second in place
// (R2W1_in_place: what an operation whose destination is one of its sources
// moves, with no third frame to fetch into the cache before it is written)
// and one that reads two and writes two (R2W2). On several
// threads each thread takes a band of rows, through the same pool as the
// reference host's operations.
#include <cstdint>
#include <cstring>

#include "bench/Registry.h"
#include "refhost/pixels/PixelThreads.h"

namespace bench {
namespace {

using Word = std::uint64_t;

// body(offset, bytes) over the frame's bytes, in bands of whole rows.
template <typename Body>
void InBands(const FrameSize& size, std::size_t frames, Body body) {
    const std::size_t row = size.Bytes() / static_cast<std::size_t>(size.height);
    refhost::pixels::ForEachRowBand(size.height, row * frames, [&](long first, long end) {
        body(static_cast<std::size_t>(first) * row, static_cast<std::size_t>(end - first) * row);
    });
}

void ReadTwoWriteOne(const Word* a, const Word* b, Word* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] ^ b[i];
}

void ReadTwoWriteSecond(const Word* a, Word* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) b[i] = a[i] ^ b[i];
}

void ReadTwoWriteTwo(const Word* a, const Word* b, Word* out1, Word* out2, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        out1[i] = a[i] ^ b[i];
        out2[i] = a[i] + b[i];
    }
}

// A reference on per_set buffers per iteration; frames_moved is what it
// reads plus what it writes, in frames.
template <typename Step>
void Reference(const char* operation, std::size_t per_set, std::size_t frames_moved, Step step) {
    for (const FrameSize& size : AllSizes()) {
        for (const int threads : ThreadCounts()) {
            Register(CaseName("ref", operation, size, threads), threads,
                     [=](benchmark::State& state) {
                         const std::vector<unsigned char*> buffers = Buffers(size, per_set);
                         const std::size_t sets = buffers.size() / per_set;
                         std::size_t set = 0;
                         for (auto _ : state) {
                             step(size, &buffers[set * per_set]);
                             benchmark::ClobberMemory();
                             set = (set + 1) % sets;
                         }
                         state.SetBytesProcessed(state.iterations() *
                                                 static_cast<std::int64_t>(frames_moved * size.Bytes()));
                     });
        }
    }
}

}  // namespace

void RegisterReferences() {
    Reference("memcpy", 2, 2, [](const FrameSize& size, unsigned char* const* f) {
        InBands(size, 2, [&](std::size_t at, std::size_t n) { std::memcpy(f[1] + at, f[0] + at, n); });
    });
    Reference("memset", 1, 1, [](const FrameSize& size, unsigned char* const* f) {
        InBands(size, 1, [&](std::size_t at, std::size_t n) { std::memset(f[0] + at, 0, n); });
    });
    Reference("R2W1", 3, 3, [](const FrameSize& size, unsigned char* const* f) {
        InBands(size, 3, [&](std::size_t at, std::size_t n) {
            ReadTwoWriteOne(reinterpret_cast<const Word*>(f[0] + at),
                            reinterpret_cast<const Word*>(f[1] + at),
                            reinterpret_cast<Word*>(f[2] + at), n / sizeof(Word));
        });
    });
    Reference("R2W1_in_place", 2, 3, [](const FrameSize& size, unsigned char* const* f) {
        InBands(size, 2, [&](std::size_t at, std::size_t n) {
            ReadTwoWriteSecond(reinterpret_cast<const Word*>(f[0] + at),
                               reinterpret_cast<Word*>(f[1] + at), n / sizeof(Word));
        });
    });
    Reference("R2W2", 4, 4, [](const FrameSize& size, unsigned char* const* f) {
        InBands(size, 4, [&](std::size_t at, std::size_t n) {
            ReadTwoWriteTwo(reinterpret_cast<const Word*>(f[0] + at),
                            reinterpret_cast<const Word*>(f[1] + at),
                            reinterpret_cast<Word*>(f[2] + at), reinterpret_cast<Word*>(f[3] + at),
                            n / sizeof(Word));
        });
    });
}

}  // namespace bench
