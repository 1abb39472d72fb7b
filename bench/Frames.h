// Frames for the benchmarks: random pixels in worlds as the reference host
// makes them, and plain buffers of exactly one frame's bytes for the
// memory references. Each benchmark takes its frames in sets and moves to
// the next set on every iteration; there are enough sets that together they
// are several times the last-level cache, so every figure is bound by
// memory, not by a cache that still holds the last iteration's frames.
//
// Frames are shared by the benchmarks of the same depth, size and content
// while they fit in a budget of 2 GiB; when a case needs other frames and
// the total would pass it, the frames used least recently are freed (and
// made again, with the same pixels, when a case needs them again), so that
// a full run stays within a few GB. A benchmark may overwrite their pixels
// (an in-place transfer_rect makes its destinations more opaque on every
// pass); each benchmark run starts from the pixels they were made with.
// The frames returned stay valid until the next call of Worlds or Buffers.
#ifndef VORLANT_BENCH_FRAMES_H
#define VORLANT_BENCH_FRAMES_H

#include <cstddef>
#include <string>
#include <vector>

#include "host/PF_World.h"

namespace bench {

struct FrameSize {
    A_long width;
    A_long height;
    bool deep;

    std::size_t Bytes() const;  // width x height x pixel size
    // "<depth>/<width>x<height>", as in a benchmark's name.
    std::string Name() const;
};

// The number of sets of per_set frames of this size to rotate through.
std::size_t SetCount(const FrameSize& size, std::size_t per_set);

// What the frames hold: random channels with a quarter of the alphas
// opaque, or the same with every alpha opaque (footage, and a trail over
// it; compositing onto such frames keeps them opaque).
enum class Content { kRandom, kOpaque };

// Worlds: set s, frame k is worlds[s * per_set + k]. The first call for a
// size and content allocates and fills them; later calls return the same
// worlds with those first pixels copied back, so that a case measures the
// same content whichever cases ran before it. Call it before the timed loop.
std::vector<PF_EffectWorld*> Worlds(const FrameSize& size, std::size_t per_set,
                                    Content content = Content::kRandom);

// Plain buffers of size.Bytes() each, laid out like Worlds.
std::vector<unsigned char*> Buffers(const FrameSize& size, std::size_t per_set);

}  // namespace bench

#endif
