// Worlds in plain memory for the Classic pass tests, and pixels as plain
// arrays of channel values.
#ifndef VORLANT_TESTS_RENDER_CLASSIC_TEST_WORLD_H
#define VORLANT_TESTS_RENDER_CLASSIC_TEST_WORLD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// How a world lays out its rows: extra bytes after each row, and whether
// rows run upwards in memory (negative rowbytes).
struct RowLayout {
    int padBytes = 0;
    bool bottomUp = false;
};

constexpr unsigned char kSentinel = 0xA5;

// A world owning its pixels. Padding bytes hold kSentinel so that a pass
// writing outside the pixels is seen.
template <typename Pixel>
class TestWorld {
public:
    TestWorld(int width, int height, RowLayout layout = {})
        : width_(width),
          height_(height),
          stride_(static_cast<std::ptrdiff_t>(width) * std::ptrdiff_t{sizeof(Pixel)} +
                  layout.padBytes),
          bytes_(static_cast<size_t>(stride_ * height + 1), kSentinel) {
        world_.world_flags = PixelTraits<Pixel>::kDeep ? PF_WorldFlag_DEEP : 0;
        world_.width = width;
        world_.height = height;
        world_.rowbytes = static_cast<A_long>(layout.bottomUp ? -stride_ : stride_);
        const std::ptrdiff_t first = layout.bottomUp ? stride_ * (height - 1) : 0;
        world_.data = bytes_.data() + (height > 0 ? first : 0);
        world_.extent_hint = {0, 0, width, height};
    }
    TestWorld(const TestWorld&) = delete;
    TestWorld& operator=(const TestWorld&) = delete;

    PF_EffectWorld& world() { return world_; }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

    void Write(const Image& image) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const Pixel p = PixelOf<Pixel>(image[Index(x, y)]);
                std::memcpy(Address(x, y), &p, sizeof p);
            }
    }
    Image Read() const {
        Image image(static_cast<size_t>(width_) * static_cast<size_t>(height_));
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                Pixel p;
                std::memcpy(&p, Address(x, y), sizeof p);
                image[Index(x, y)] = ChannelsOf(p);
            }
        return image;
    }
    // True when every byte outside the pixels still holds kSentinel.
    bool PaddingIntact() const {
        std::vector<unsigned char> copy = bytes_;
        for (int y = 0; y < height_; ++y)
            std::memset(copy.data() + Offset(0, y), kSentinel,
                        static_cast<size_t>(width_) * sizeof(Pixel));
        return copy == std::vector<unsigned char>(bytes_.size(), kSentinel);
    }

private:
    size_t Index(int x, int y) const { return static_cast<size_t>(y * width_ + x); }
    // Byte offset of pixel (x, y) from the start of the buffer.
    std::ptrdiff_t Offset(int x, int y) const {
        const std::ptrdiff_t first = static_cast<const unsigned char*>(world_.data) - bytes_.data();
        return first + static_cast<std::ptrdiff_t>(y) * world_.rowbytes +
               static_cast<std::ptrdiff_t>(x) * std::ptrdiff_t{sizeof(Pixel)};
    }
    unsigned char* Address(int x, int y) { return bytes_.data() + Offset(x, y); }
    const unsigned char* Address(int x, int y) const { return bytes_.data() + Offset(x, y); }

    int width_;
    int height_;
    std::ptrdiff_t stride_;
    std::vector<unsigned char> bytes_;
    PF_EffectWorld world_{};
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
