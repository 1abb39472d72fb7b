// A test source of our own for the filter's tests, "vorlant_test_frames":
// a synchronous video source (drawn by OBS in its render order, like game
// or display capture) whose picture changes once per video tick, numbered
// by the video frame. It draws
// premultiplied RGBA bytes (Pattern) exactly, without blending, and
// records, for each tick in which it was drawn, the picture it showed, so
// that a test knows what every output frame was made of even when OBS
// drops or repeats output frames on a loaded machine.
#ifndef VORLANT_TESTS_OBS_TEST_SOURCE_H
#define VORLANT_TESTS_OBS_TEST_SOURCE_H

#include <cstdint>
#include <map>
#include <vector>

namespace obstest {

inline constexpr const char* kTestSourceId = "vorlant_test_frames";
// The setting choosing a source's pictures; every source in a test has its
// own.
inline constexpr const char* kSeedKey = "seed";
// The seed of the pictures it shows, when not its own (two sources showing
// the same pictures).
inline constexpr const char* kPicturesKey = "pictures";

// What a source showed in one tick.
struct Shown {
    std::uint32_t picture = 0;  // Pattern's index: the video frame's number
    bool after_gap = false;     // the first draw ever, or the source was not drawn in the tick before
};

void RegisterTestSource();

// Picture k of a seed: kFrameWidth x kFrameHeight premultiplied RGBA bytes,
// packed rows, pseudo-random colour under an alpha that is 0, 255 or
// anything between.
std::vector<std::uint8_t> Pattern(int seed, std::uint32_t k);
// The same at another size (the benchmark's 1080p pictures).
std::vector<std::uint8_t> Pattern(int seed, std::uint32_t k, std::uint32_t width,
                                  std::uint32_t height);

// What the source with this seed showed, by video frame time (ns).
std::map<std::uint64_t, Shown> ShownBy(int seed);

// Forgets what every source showed so far.
void ForgetShown();

}  // namespace obstest

#endif
