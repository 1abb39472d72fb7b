// Frames taller than 2 GiB of rows: row offsets past 2^31 bytes, in both
// directions. The three worlds share one sparse mapping, one world after the
// other within each row, so the test touches only a few pages.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "tests/render/classic/ClassicReference.h"

namespace classic_test {
namespace {

// Runs each Classic pass at both depths on 3 x 3 worlds whose rows lie just over 1 GiB apart, and
// checks the results against the model. SparseMapping owns the memory, and the worlds are bare
// views into it, so the mapping must outlive them. Write and Read reach pixels through At, which
// does its own 64-bit row arithmetic, so the expected addresses do not depend on the passes.
constexpr A_long kRowBytes = (A_long{1} << 30) + 4096;  // row 2 starts past 2^31
constexpr int kWidth = 3;
constexpr int kHeight = 3;
// Must hold one row of a world: three 16-bit-per-channel pixels take 24 bytes, so neighbouring
// worlds do not overlap.
constexpr std::ptrdiff_t kWorldSpacing = 64;  // bytes between the worlds in a row

class SparseMapping {
public:
    explicit SparseMapping(size_t size) : size_(size) {
#if defined(_WIN32)
        // Committed pages get memory only when first touched.
        base_ = static_cast<unsigned char*>(
            VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // MAP_FAILED is not null, so it is turned into null here; the destructor and the test's
        // skip check both test for null.
        base_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
#endif
    }
    ~SparseMapping() {
#if defined(_WIN32)
        // MEM_RELEASE requires a size of 0 and frees the whole reservation.
        if (base_) VirtualFree(base_, 0, MEM_RELEASE);
#else
        if (base_) munmap(base_, size_);
#endif
    }
    // A copy would unmap the same range twice.
    SparseMapping(const SparseMapping&) = delete;
    SparseMapping& operator=(const SparseMapping&) = delete;
    unsigned char* base() const { return base_; }

private:
    size_t size_;
    unsigned char* base_ = nullptr;
};

template <typename Pixel>
Pixel* At(const PF_EffectWorld& w, int x, int y) {
    // The row number is widened before multiplying: 2 x kRowBytes is 2^31 + 8192, too large for a
    // 32-bit product.
    return reinterpret_cast<Pixel*>(static_cast<unsigned char*>(w.data) +
                                    static_cast<std::ptrdiff_t>(y) * w.rowbytes) +
           x;
}

template <typename Pixel>
void Write(const PF_EffectWorld& w, const Image& image) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) *At<Pixel>(w, x, y) = PixelOf<Pixel>(image[y * kWidth + x]);
}

template <typename Pixel>
Image Read(const PF_EffectWorld& w) {
    Image image(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) image[y * kWidth + x] = ChannelsOf(*At<Pixel>(w, x, y));
    return image;
}

template <typename Pixel>
class LargeFrameTest : public ::testing::Test {};
using Depths = ::testing::Types<Pixel8, Pixel16>;
TYPED_TEST_SUITE(LargeFrameTest, Depths);

TYPED_TEST(LargeFrameTest, RowOffsetsPast2GiBReachTheirRows) {
    using Pixel = TypeParam;
    // Two full strides plus one 4096-byte tail for the last row, which needs only its first 152
    // bytes.
    const size_t span = static_cast<size_t>(kRowBytes) * (kHeight - 1) + 4096;
    SparseMapping mapping(span);
    if (!mapping.base()) GTEST_SKIP() << "cannot reserve " << span << " bytes of address space";

    std::mt19937 rng(5);
    for (const bool bottomUp : {false, true})
        for (const auto& pass : AllPasses<Pixel>()) {
            SCOPED_TRACE(::testing::Message() << pass.name << (bottomUp ? ", rows upwards" : ""));
            // With rows upwards, row 0 starts at 2 x kRowBytes and row 2 lands on the mapping's
            // base.
            unsigned char* first = mapping.base() + (bottomUp ? span - 4096 : 0);
            PF_EffectWorld worlds[3] = {};
            for (int n = 0; n < 3; ++n) {
                worlds[n].data = first + n * kWorldSpacing;
                worlds[n].rowbytes = bottomUp ? -kRowBytes : kRowBytes;
                worlds[n].width = kWidth;
                worlds[n].height = kHeight;
            }
            const Image input = RandomImage(rng, kWidth * kHeight, PixelTraits<Pixel>::kFullScale);
            const Image accumulation =
                RandomImage(rng, kWidth * kHeight, PixelTraits<Pixel>::kFullScale);
            Write<Pixel>(worlds[0], input);
            Write<Pixel>(worlds[1], accumulation);
            // The mapping is reused for every pass, so this clears the previous pass's output.
            Write<Pixel>(worlds[2], Image(kWidth * kHeight, Channels{}));

            pass.run(worlds[0], worlds[1], worlds[2], 0.6f);

            EXPECT_TRUE(model::PassHolds<Pixel>(pass.mode, input, accumulation, 0.6f,
                                                Read<Pixel>(worlds[1]), Read<Pixel>(worlds[2])));
        }
}

}  // namespace
}  // namespace classic_test
