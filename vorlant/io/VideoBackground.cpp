/*
 * Prepares a rendered picture for a video frame of a given size, either keeping its alpha or
 * blending it over a background colour. FlattenWorld copies a world into packed RGBA samples and
 * passes them to Flatten, which picks the 8-bit or 16-bit version of FlattenAs by the samples'
 * depth. FlattenAs does the cropping, padding and blending. The intermediate and final images
 * belong to the caller and are resized on each call. Opaque is a separate test on the world
 * itself.
 */
#include "vorlant/io/VideoBackground.h"

#include "refhost/world/World.h"

namespace vorlant {
namespace {

// Samples of one pixel type, read and written little-endian.
template <typename T>
T Load(const std::uint8_t* p) {
    if constexpr (sizeof(T) == 1) {
        return *p;
    } else {
        // Building the value from bytes gives the same result on any host byte order and needs no
        // alignment of the pointer.
        return static_cast<T>(p[0] | p[1] << 8);
    }
}
template <typename T>
void Store(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    if constexpr (sizeof(T) == 2) p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Reads the input as four channels whatever in.channels says. The output must be a different
// object from the input, as it is resized and written while the input is still being read.
template <typename T>
void FlattenAs(const refhost::SampleImage& in, int width, int height, bool keep_alpha,
               const std::array<std::uint8_t, 3>& background, refhost::SampleImage& out) {
    constexpr std::uint32_t full = sizeof(T) == 1 ? 255u : 65535u;
    constexpr std::size_t b = sizeof(T);
    out.width = width;
    out.height = height;
    out.bits = in.bits;
    out.channels = keep_alpha ? 4 : 3;
    out.bytes.resize(out.SampleCount() * b);
    const std::size_t oc = static_cast<std::size_t>(out.channels);
    std::uint32_t bg[4] = {0, 0, 0, 0};
    // The factor is 1 at 8 bits and 257 at 16, so 255 becomes exactly 65535 and 128 becomes 32896.
    // The fourth entry stays 0, which makes padding transparent when alpha is kept.
    for (std::size_t i = 0; i < 3; ++i) bg[i] = background[i] * (full / 255u);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* o = out.bytes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * oc * b;
        const std::uint8_t* row = y < in.height ? in.bytes.data() + static_cast<std::size_t>(y) *
                                                                 static_cast<std::size_t>(in.width) * 4 * b
                                                : nullptr;
        for (int x = 0; x < width; ++x, o += oc * b) {
            // Output beyond the input's right or bottom edge is filled with the background; input
            // beyond the output's size is never visited and so is cropped.
            if (row == nullptr || x >= in.width) {
                for (std::size_t ch = 0; ch < oc; ++ch) Store<T>(o + ch * b, bg[ch]);
                continue;
            }
            const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4 * b;
            if (keep_alpha) {
                for (std::size_t ch = 0; ch < 4; ++ch) Store<T>(o + ch * b, Load<T>(p + ch * b));
                continue;
            }
            // Alpha is widened to 64 bits because the 16-bit sum, doubled for rounding, can pass
            // 8.5 billion and would overflow 32 bits.
            const std::uint64_t a = Load<T>(p + 3 * b);
            for (std::size_t ch = 0; ch < 3; ++ch) {
                // Blends colour that is not premultiplied, rounding to nearest by doubling and
                // adding full. At 8 bits, 201 with alpha 128 over black gives 25728, then 51711,
                // and dividing by 510 gives 101.
                const std::uint64_t v = (Load<T>(p + ch * b) * a + bg[ch] * (full - a)) * 2u + full;
                Store<T>(o + ch * b, static_cast<std::uint32_t>(v / (2u * full)));
            }
        }
    }
}

}  // namespace

// True when every pixel's alpha is full scale.
bool Opaque(const PF_EffectWorld& world) {
    const std::size_t width = static_cast<std::size_t>(world.width);
    for (A_long y = 0; y < world.height; ++y) {
        if (refhost::IsDeep(world)) {
            const PF_Pixel16* row = refhost::Row<PF_Pixel16>(world, y);
            bool all = true;
            for (std::size_t x = 0; x < width; ++x) all &= row[x].alpha >= PF_MAX_CHAN16;
            if (!all) return false;
        } else {
            const PF_Pixel8* row = refhost::Row<PF_Pixel8>(world, y);
            // ANDing the alphas leaves 0xff only if each one was 0xff. The test comes after the
            // whole row, which keeps the inner loop free of branches.
            std::uint8_t all = 0xff;
            for (std::size_t x = 0; x < width; ++x) all &= row[x].alpha;
            if (all != 0xff) return false;
        }
    }
    return true;
}

void Flatten(const refhost::SampleImage& in, int width, int height, bool keep_alpha,
             const std::array<std::uint8_t, 3>& background, refhost::SampleImage& out) {
    if (in.bits == 8) {
        FlattenAs<std::uint8_t>(in, width, height, keep_alpha, background, out);
    } else {
        FlattenAs<std::uint16_t>(in, width, height, keep_alpha, background, out);
    }
}


void FlattenWorld(const PF_EffectWorld& world, int width, int height, bool keep_alpha,
                  const std::array<std::uint8_t, 3>& background, refhost::SampleImage& samples,
                  refhost::SampleImage& out) {
    samples.width = world.width;
    samples.height = world.height;
    samples.channels = 4;
    samples.bits = refhost::IsDeep(world) ? 16 : 8;
    const std::size_t sample = static_cast<std::size_t>(samples.bits / 8);
    samples.bytes.resize(samples.SampleCount() * sample);
    // The row stride has no padding, which is the layout FlattenAs assumes when it finds a row
    // from the width alone.
    refhost::WorldToRgbaRows(world, samples.bytes.data(),
                             static_cast<std::size_t>(world.width) * 4u * sample);
    Flatten(samples, width, height, keep_alpha, background, out);
}

}  // namespace vorlant
