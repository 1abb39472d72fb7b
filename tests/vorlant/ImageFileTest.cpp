// Image files keep straight alpha end to end: what a world holds is what the
// file stores, and reading it back gives the same world, byte for byte.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstring>

#include "tests/support/Requires.h"
#include "tests/support/Worlds.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/run/Errors.h"
#include "vorlant/io/ChildProcess.h"
#include "vorlant/io/ImageFile.h"

namespace {

using namespace vorlant;

// Samples of a file as ffmpeg's own decoders see them: an implementation
// that shares nothing with OpenImageIO.
std::string DecodeWithFfmpeg(const std::string& path, int bits) {
    // An empty result stands for both a missing ffmpeg and a failed decode; the caller cannot tell
    // them apart.
    const auto ffmpeg = FindProgram("ffmpeg");
    if (!ffmpeg) return {};
    // The file: prefix keeps ffmpeg from taking part of the path for a protocol name. Both raw
    // formats are packed R, G, B, A with no header, so the output can be compared directly with
    // the sample bytes.
    ChildProcess p(*ffmpeg,
                   {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", "file:" + path, "-f",
                    "rawvideo", "-pix_fmt", bits == 8 ? "rgba" : "rgba64le", "pipe:1"},
                   {.to_stdin = false, .from_stdout = true});
    std::string bytes;
    char buffer[4096];
    // The pipe is drained before Wait; otherwise an image larger than the pipe's buffer would
    // leave ffmpeg blocked on its write and this process waiting for it.
    for (std::size_t n; (n = p.Read(buffer, sizeof(buffer))) > 0;) bytes.append(buffer, n);
    return p.Wait() == 0 ? bytes : std::string();
}

struct Format {
    const char* ext;
    int bits;
};

// GoogleTest calls this to describe a parameter; without it a failure would show the struct's raw
// bytes.
void PrintTo(const Format& f, std::ostream* os) { *os << f.ext << " " << f.bits << " bits"; }

class StraightAlpha : public ::testing::TestWithParam<Format> {};

INSTANTIATE_TEST_SUITE_P(Files, StraightAlpha,
                         ::testing::Values(Format{"png", 8}, Format{"png", 16}, Format{"tif", 8},
                                           Format{"tif", 16}),
                         [](const auto& info) {
                             // Gives names such as png8 and tif16. GoogleTest takes letters,
                             // digits and underscores here, so PrintTo's spaced text would not do.
                             return std::string(info.param.ext) + std::to_string(info.param.bits);
                         });

TEST_P(StraightAlpha, WorldToFileToWorldIsByteForByteWithPartialAlpha) {
    const Format f = GetParam();
    tooltest::ScratchDir dir;
    const bool deep = f.bits == 16;
    // Every alpha value occurs, with colours that premultiplying would change.
    refhost::OwnedWorld world(64, 48, deep);
    testhost::FillRandom(*world, 99);
    const std::string path = dir / (std::string("image.") + f.ext);
    const refhost::SampleImage written = refhost::WorldToSamples(*world);
    WriteImage(path, written);

    const refhost::SampleImage stored = ReadImage(path);
    EXPECT_EQ(stored.bits, f.bits);
    EXPECT_EQ(stored.channels, 4);
    EXPECT_EQ(stored.bytes, written.bytes) << "the file does not hold the straight samples";
    // For this to match, the conversion from world to samples and back must also lose nothing, not
    // just the file.
    refhost::OwnedWorld back = tooltest::ToWorld(stored, deep);
    EXPECT_TRUE(testhost::SamePixels(*world, *back)) << testhost::FirstDifference(*world, *back);

    if (std::string(f.ext) == "png") {
        const std::string independent = DecodeWithFfmpeg(path, f.bits);
        VORLANT_REQUIRE(!independent.empty(), "ffmpeg not available for the independent check");
        // Must stop on a mismatch, since memcmp reads this many bytes from both buffers: 64 x 48 x
        // 4 = 12288 at 8 bits, twice that at 16.
        ASSERT_EQ(independent.size(), written.bytes.size());
        EXPECT_EQ(std::memcmp(independent.data(), written.bytes.data(), independent.size()), 0)
            << "another PNG decoder reads different samples";
    }
}

TEST(ImageFile, AssociatedAlphaTiffIsReadAsStraight) {
    tooltest::ScratchDir dir;
    const std::string path = dir / "assoc.tif";
    // Written without the unassociated flag, the file is marked as holding
    // premultiplied colour.
    OIIO::ImageSpec spec(2, 1, 4, OIIO::TypeDesc::UINT8);
    spec.alpha_channel = 3;
    const unsigned char premultiplied[8] = {100, 50, 25, 128, 10, 20, 30, 255};
    auto out = OIIO::ImageOutput::create(path);
    // The chain stops at the first failure, so a null writer is never used. The close counts too,
    // because buffered data may be written there.
    ASSERT_TRUE(out && out->open(path, spec) &&
                out->write_image(OIIO::TypeDesc::UINT8, premultiplied) && out->close());
    const refhost::SampleImage image = ReadImage(path);
    // Colour is divided by alpha and rounded: 100 x 255 / 128 = 199.2 gives 199, and 50 gives
    // 99.6, so 100. The opaque second pixel stays as it was.
    const std::vector<std::uint8_t> straight = {199, 100, 50, 128, 10, 20, 30, 255};
    EXPECT_EQ(image.bytes, straight);
}

TEST(ImageFile, JpegIsReadAsEightBitRgb) {
    tooltest::ScratchDir dir;
    const std::string path = dir / "photo.jpg";
    OIIO::ImageSpec spec(16, 8, 3, OIIO::TypeDesc::UINT8);
    const std::vector<unsigned char> grey(16 * 8 * 3, 128);
    auto out = OIIO::ImageOutput::create(path);
    ASSERT_TRUE(out && out->open(path, spec) && out->write_image(OIIO::TypeDesc::UINT8, grey.data()) &&
                out->close());
    const ImageHeader header = ReadImageHeader(path);
    EXPECT_EQ(header.width, 16);
    EXPECT_EQ(header.channels, 3);
    EXPECT_EQ(header.bits, 8);
    refhost::OwnedWorld world = tooltest::ToWorld(ReadImage(path), false);
    const PF_Pixel8 p = refhost::Row<PF_Pixel8>(*world, 3)[5];
    // The file has no alpha channel, so the world must be filled as opaque.
    EXPECT_EQ(p.alpha, 255);
    // JPEG is lossy, so even a flat grey may shift slightly.
    EXPECT_NEAR(p.red, 128, 2);
}

TEST(ImageFile, SizesBeyondTheLimitsAreRefused) {
    EXPECT_EQ(CheckImageSize(1920, 1080), "");
    EXPECT_EQ(CheckImageSize(16384, 16384), "");
    EXPECT_NE(CheckImageSize(100000, 100000), "");
    // One row holds few pixels, so this needs a limit on the side, apart from the one on the pixel
    // count.
    EXPECT_NE(CheckImageSize(30001, 1), "");
    EXPECT_NE(CheckImageSize(30000, 30000), "") << "more pixels than the limit";
    EXPECT_NE(CheckImageSize(0, 10), "");
}

TEST(ImageFile, OnlyPngTiffAndExrAreWritten) {
    // The extension is matched without regard to case.
    EXPECT_TRUE(IsWritableImagePath("a/b.PNG"));
    EXPECT_TRUE(IsWritableImagePath("b.tiff"));
    EXPECT_TRUE(IsWritableImagePath("b.Exr"));
    EXPECT_FALSE(IsWritableImagePath("b.jpg"));
    tooltest::ScratchDir dir;
    EXPECT_THROW(WriteImage(dir / "x.jpg", tooltest::RandomImage(2, 2, 8, 1)), OutputError);
    EXPECT_EQ(tooltest::FilesIn(dir.path()), std::vector<std::string>{});  // nothing left behind
}

}  // namespace
