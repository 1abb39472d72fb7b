// Half and float images in, OpenEXR out, and animated GIFs: values are
// clamped to 0-1 and read as 16-bit samples, OpenEXR stores associated
// alpha as the format defines, and a GIF's frames are read in order.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/Worlds.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/run/Errors.h"
#include "vorlant/io/FloatSamples.h"
#include "vorlant/io/ImageFile.h"

namespace {

using namespace vorlant;
using OIIO::TypeDesc;

// Needs a 16-bit image, as it takes two bytes per sample in native byte order. The copy avoids
// reading the byte buffer through a pointer of another type.
std::vector<std::uint16_t> Samples16(const refhost::SampleImage& image) {
    std::vector<std::uint16_t> s(image.SampleCount());
    std::memcpy(s.data(), image.bytes.data(), s.size() * 2);
    return s;
}

// Writes floats as a 2x1 RGBA file of the given pixel type through
// OpenImageIO; unassociated marks the alpha as straight.
void WriteFloatFile(const std::string& path, TypeDesc type, const std::vector<float>& pixels,
                    bool unassociated, int channels = 4) {
    // The width follows from the data: 8 floats in 4 channels, or 10 in 5, make 2 pixels. The
    // count must be a multiple of the channels.
    OIIO::ImageSpec spec(static_cast<int>(pixels.size()) / channels, 1, channels, type);
    spec.alpha_channel = channels == 4 ? 3 : -1;
    if (unassociated) spec.attribute("oiio:UnassociatedAlpha", 1);
    spec.attribute("tiff:half", 1);  // TIFF writes half as float otherwise
    if (channels == 5) spec.channelnames = {"R", "G", "B", "A", "Z"};
    auto out = OIIO::ImageOutput::create(path);
    // A fatal assertion leaves this helper but not the calling test, which goes on to read the
    // file. GoogleTest also requires the function to return void for it.
    ASSERT_TRUE(out && out->open(path, spec) && out->write_image(TypeDesc::FLOAT, pixels.data()) &&
                out->close())
        << path;
}

TEST(FloatSamples, ValuesAreClampedToZeroToOneAndNanIsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Values scale by 65535 and round to nearest: 0.25 gives 16383.75, so 16384, and 1e-5 gives
    // 0.66, so 1, while 1e-6 gives 0.07, so 0. NaN needs its own case because it fails every
    // ordered comparison and has no defined conversion to an integer.
    const struct {
        float v;
        std::uint16_t want;
    } cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.25f, 16384}, {0.5f, 32768}, {1.0f, 65535},
                 {1.5f, 65535}, {nan, 0}, {inf, 65535}, {-inf, 0}, {1e-6f, 0}, {1e-5f, 1}};
    for (const auto& c : cases) EXPECT_EQ(FloatToSample16(c.v), c.want) << c.v;
}

TEST(FloatSamples, AssociatedAlphaIsDividedOutBeforeTheClamp) {
    refhost::SampleImage image;
    // The caller supplies the size and channel count; the bit depth and the bytes are results of
    // the conversion.
    image.width = 3;
    image.height = 1;
    image.channels = 4;
    // Half-transparent 0.5 grey; colour above alpha (clamped after the
    // division); zero alpha (colour 0).
    FloatsToSamples16({0.25f, 0.25f, 0.25f, 0.5f, 0.6f, 0.1f, 0.0f, 0.5f, 0.3f, 0.3f, 0.3f, 0.0f},
                      true, image);
    EXPECT_EQ(image.bits, 16);
    // In the second pixel 0.6 / 0.5 = 1.2 clamps to 65535 and 0.1 / 0.5 = 0.2 gives 13107. In the
    // third a division by zero alpha must not happen, so its colour is 0.
    EXPECT_EQ(Samples16(image), (std::vector<std::uint16_t>{32768, 32768, 32768, 32768, 65535,
                                                            13107, 0, 32768, 0, 0, 0, 0}));
    // The way back multiplies: straight 8-bit (255, 51, 0, 128).
    refhost::SampleImage eight;
    eight.width = 1;
    eight.height = 1;
    eight.channels = 4;
    eight.bits = 8;
    eight.bytes = {255, 51, 0, 128};
    const std::vector<float> floats = AssociatedFloats(eight);
    EXPECT_FLOAT_EQ(floats[0], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(floats[1], 0.2f * 128.0f / 255.0f);
    // Alpha is scaled to 0-1 but not multiplied by itself.
    EXPECT_FLOAT_EQ(floats[3], 128.0f / 255.0f);
}

TEST(ImageFormats, HalfAndFloatFilesAreReadAsClampedSixteenBitSamples) {
    tooltest::ScratchDir dir;
    // The opaque first pixel carries the values outside 0-1, the second a partial alpha. All these
    // values are exact in half precision, so both pixel types must give the same samples: 0.75 x
    // 65535 = 49151.25 gives 49151.
    const std::vector<float> straight = {0.25f, -1.0f, 2.0f, 1.0f, 0.5f, 0.75f, 0.125f, 0.5f};
    const std::vector<std::uint16_t> want = {16384, 0, 65535, 65535, 32768, 49151, 8192, 32768};
    const struct {
        const char* name;
        TypeDesc type;
    } tiffs[] = {{"float.tif", TypeDesc::FLOAT}, {"half.tif", TypeDesc::HALF}};
    for (const auto& t : tiffs) {
        const std::string path = dir / t.name;
        WriteFloatFile(path, t.type, straight, true);
        const ImageHeader header = ReadImageHeader(path);
        // The flag tells of the file's own pixel type, while bits is the depth of the samples
        // delivered: 16 even for 32-bit floats.
        EXPECT_TRUE(header.floating) << t.name;
        EXPECT_EQ(header.bits, 16) << t.name;
        const refhost::SampleImage image = ReadImage(path);
        EXPECT_EQ(image.bits, 16);
        EXPECT_EQ(Samples16(image), want) << t.name;
    }
    // OpenEXR holds associated alpha: the same pixels multiplied by alpha.
    std::vector<float> associated = straight;
    // Steps pixel by pixel and leaves alpha alone. The second pixel's 0.5, 0.75, 0.125 become
    // 0.25, 0.375, 0.0625, still exact in half, so dividing by 0.5 restores them and the same
    // expected samples apply.
    for (std::size_t i = 0; i < associated.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) associated[i + c] *= associated[i + 3];
    }
    WriteFloatFile(dir / "image.exr", TypeDesc::HALF, associated, false);
    EXPECT_EQ(Samples16(ReadImage(dir / "image.exr")), want);
}

TEST(ImageFormats, ExrWithMoreChannelsIsReadAsItsRgba) {
    tooltest::ScratchDir dir;
    WriteFloatFile(dir / "passes.exr", TypeDesc::HALF,
                   {0.5f, 0.25f, 0.0f, 1.0f, 7.0f, 1.0f, 1.0f, 1.0f, 1.0f, 3.0f}, false, 5);
    const refhost::SampleImage image = ReadImage(dir / "passes.exr");
    EXPECT_EQ(image.channels, 4);
    // The depths 7 and 3 must be dropped per pixel. Taking the first eight floats in a row instead
    // would put 7 in the second pixel's red and shift the rest.
    EXPECT_EQ(Samples16(image),
              (std::vector<std::uint16_t>{32768, 16384, 0, 65535, 65535, 65535, 65535, 65535}));
}

TEST(ImageFormats, ExrIsWrittenAsHalfWithAssociatedAlphaAndReadBackStraight) {
    tooltest::ScratchDir dir;
    for (const bool deep : {false, true}) {
        refhost::OwnedWorld world(40, 30, deep);
        testhost::FillRandom(*world, deep ? 5 : 4);
        const std::string path = dir / (deep ? "deep.exr" : "eight.exr");
        const refhost::SampleImage written = refhost::WorldToSamples(*world);
        WriteImage(path, written);

        // What the file holds, read without any conversion of alpha.
        auto in = OIIO::ImageInput::open(path);
        ASSERT_TRUE(in);
        // Half is expected for the 8-bit world as well as the 16-bit one.
        EXPECT_EQ(in->spec().format, TypeDesc::HALF);
        EXPECT_EQ(in->spec().alpha_channel, 3);
        std::vector<float> stored(written.SampleCount());
        ASSERT_TRUE(in->read_image(0, 0, 0, 4, TypeDesc::FLOAT, stored.data()));
        const std::vector<float> expected = AssociatedFloats(written);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // Half rounding errs by at most 1/2048 of a normal value, so 1/1024 leaves room. The
            // floor of 1e-7 covers zero and the tiniest values, where half's steps are a fixed
            // 6e-8 or so.
            ASSERT_NEAR(stored[i], expected[i], std::max(1e-7f, expected[i] / 1024.0f))
                << "sample " << i << ": not colour x alpha in half precision";
        }

        // Read back: straight again, as close as half floats allow. Opaque
        // pixels lose only half's rounding; colour under small alpha more.
        const refhost::OwnedWorld back = tooltest::ReadWorld(path, deep);
        // Full scale of a 16-bit world channel is 32768, not the 65535 of the file samples.
        const int full = deep ? 32768 : 255;
        for (A_long y = 0; y < world->height; ++y) {
            for (A_long x = 0; x < world->width; ++x) {
                // Puts alpha at index 0 and the colours at 1 to 3, so one set of checks serves
                // both pixel types.
                const auto pixel = [&](const PF_EffectWorld& w) {
                    std::array<int, 4> p{};
                    if (deep) {
                        const PF_Pixel16 q = refhost::Row<PF_Pixel16>(w, y)[x];
                        p = {q.alpha, q.red, q.green, q.blue};
                    } else {
                        const PF_Pixel8 q = refhost::Row<PF_Pixel8>(w, y)[x];
                        p = {q.alpha, q.red, q.green, q.blue};
                    }
                    return p;
                };
                const auto a = pixel(*world);
                const auto b = pixel(*back);
                const double alpha = static_cast<double>(a[0]) / full;
                // Just below 1 half errs by up to 1/4096. That is 0.06 of 255, which rounds away,
                // but 8 of 32768, plus one for rounding the samples.
                EXPECT_NEAR(b[0], a[0], deep ? 9 : 0) << x << "," << y;
                // Multiplying by zero alpha loses the colour for good, and the tolerance below
                // would divide by zero.
                if (a[0] == 0) continue;
                // Half keeps 11 significant bits of colour x alpha.
                const double tolerance = (deep ? 9.0 : 0.5) + full / (1024.0 * alpha) * 0.5;
                // The error in the stored product grows when alpha is divided out. At 8 bits an
                // opaque pixel may differ by 0.5 + 0.12 = 0.62, one with alpha 51 (0.2) by 0.5 +
                // 0.62 = 1.12.
                for (int c = 1; c < 4; ++c) {
                    EXPECT_NEAR(b[c], a[c], tolerance) << x << "," << y << " alpha " << a[0];
                }
            }
        }
    }
}

TEST(ImageFormats, AnimatedGifFramesAreCountedAndReadInOrder) {
    tooltest::ScratchDir dir;
    const std::string path = dir / "anim.gif";
    constexpr int kFrames = 5;
    {
        auto out = OIIO::ImageOutput::create(path);
        ASSERT_TRUE(out);
        std::vector<OIIO::ImageSpec> specs(kFrames, OIIO::ImageSpec(6, 4, 3, TypeDesc::UINT8));
        ASSERT_TRUE(out->open(path, kFrames, specs.data()));
        for (int k = 0; k < kFrames; ++k) {
            // The first open already stands at frame 0; each later frame must be appended before
            // its pixels are written.
            if (k > 0) {
                ASSERT_TRUE(out->open(path, specs[k], OIIO::ImageOutput::AppendSubimage));
            }
            // The greys 0, 40, 80, 120 and 160 fit in a byte and differ, so a value identifies its
            // frame.
            const std::vector<unsigned char> grey(6 * 4 * 3, static_cast<unsigned char>(40 * k));
            ASSERT_TRUE(out->write_image(TypeDesc::UINT8, grey.data()));
        }
        ASSERT_TRUE(out->close());
    }
    EXPECT_EQ(CountImageFrames(path), kFrames);
    ImageFrameReader reader(path, ReadImageHeader(path));
    // In order, then back to an earlier frame (the file is reopened).
    for (const int k : {0, 1, 2, 3, 4, 1}) {
        const refhost::SampleImage image = reader.Read(k);
        ASSERT_EQ(image.width, 6);
        EXPECT_EQ(image.bytes[0], 40 * k) << "frame " << k;
        // Checks the last pixel's blue, stepping over alpha if there is one: index 71 of 72 bytes
        // for RGB, 94 of 96 for RGBA. With the first byte, this shows both ends of the frame were
        // filled.
        EXPECT_EQ(image.bytes[image.bytes.size() - 1 - (image.channels == 4 ? 1 : 0)], 40 * k);
    }
    // Frames count from 0, so 5 is the first index past the end.
    EXPECT_THROW(reader.Read(kFrames), InputError);
    // Any other file is one frame.
    tooltest::WriteImageFile(dir / "one.png", tooltest::RandomImage(2, 2, 8, 1));
    EXPECT_EQ(CountImageFrames(dir / "one.png"), 1);
}

}  // namespace
