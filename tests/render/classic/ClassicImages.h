// Pixels as plain arrays of channel values for the Classic pass tests, and
// guarded worlds that hold them.
#ifndef VORLANT_TESTS_RENDER_CLASSIC_CLASSIC_IMAGES_H
#define VORLANT_TESTS_RENDER_CLASSIC_CLASSIC_IMAGES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "refhost/strict/GuardedWorld.h"
#include "render/Pixel.h"

namespace classic_test {

// alpha, red, green, blue
using Channels = std::array<uint32_t, 4>;
using Image = std::vector<Channels>;  // row-major, width x height

template <typename Pixel>
Channels ChannelsOf(const Pixel& p) {
    return {p.alpha, p.red, p.green, p.blue};
}

template <typename Pixel>
Pixel PixelOf(const Channels& c) {
    using Channel = typename PixelTraits<Pixel>::Channel;
    Pixel p;
    p.alpha = static_cast<Channel>(c[0]);
    p.red = static_cast<Channel>(c[1]);
    p.green = static_cast<Channel>(c[2]);
    p.blue = static_cast<Channel>(c[3]);
    return p;
}

using refhost::strict::RowLayout;

// The project's guarded world (refhost/strict/GuardedWorld.h) holding pixels
// of one depth, read and written as images. Rows are packed unless a layout
// says otherwise; a pass writing outside the pixels breaks its guards.
template <typename Pixel>
class TestWorld : public refhost::strict::GuardedWorld {
public:
    TestWorld(int width, int height, RowLayout layout = refhost::strict::kPacked)
        : GuardedWorld(width, height, PixelTraits<Pixel>::kDeep, layout) {}

    void Write(const Image& image) {
        for (A_long y = 0; y < world().height; ++y)
            for (A_long x = 0; x < world().width; ++x) {
                const Channels& c = image[Index(x, y)];
                Set(x, y, {static_cast<int>(c[0]), static_cast<int>(c[1]), static_cast<int>(c[2]),
                           static_cast<int>(c[3])});
            }
    }
    Image Read() const {
        Image image;
        for (const refhost::strict::Px& p : Snapshot())
            image.push_back({static_cast<uint32_t>(p.alpha), static_cast<uint32_t>(p.red),
                             static_cast<uint32_t>(p.green), static_cast<uint32_t>(p.blue)});
        return image;
    }

private:
    size_t Index(A_long x, A_long y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(world().width) +
               static_cast<size_t>(x);
    }
};

// Random pixels. Alphas favour the boundary values 0 and the top of the
// range, where the over operator takes its special cases.
inline Image RandomImage(std::mt19937& rng, size_t count, uint32_t top) {
    std::uniform_int_distribution<uint32_t> value(0, top);
    std::uniform_int_distribution<int> pick(0, 3);
    Image image(count);
    for (Channels& c : image) {
        const int p = pick(rng);
        c[0] = p == 0 ? 0 : p == 1 ? top : value(rng);
        for (int k = 1; k < 4; ++k) c[k] = value(rng);
    }
    return image;
}

inline std::string Describe(const Channels& c) {
    std::ostringstream s;
    s << '(' << c[0] << ", " << c[1] << ", " << c[2] << ", " << c[3] << ')';
    return s.str();
}

// First pixel where two images differ, with the pass's inputs there.
inline ::testing::AssertionResult SameImage(const Image& expected, const Image& actual,
                                            const Image& input, const Image& accumulation) {
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "image sizes differ";
    for (size_t n = 0; n < expected.size(); ++n)
        if (expected[n] != actual[n])
            return ::testing::AssertionFailure()
                   << "pixel " << n << ": input " << Describe(input[n]) << ", accumulation "
                   << Describe(accumulation[n]) << ", expected " << Describe(expected[n])
                   << ", got " << Describe(actual[n]);
    return ::testing::AssertionSuccess();
}

}  // namespace classic_test

#endif
