// Formats through the program: OpenEXR sequences in and out, one image out
// when one frame is rendered, and an animated GIF rendered as a sequence.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <filesystem>

#include "controls/ParamIndex.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/session/Session.h"
#include "tests/support/Worlds.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/io/ImageFile.h"

namespace {

using tooltest::FramePath;
using tooltest::RunTool;

using tooltest::ScreenTrail;
using tooltest::RenderScreen;

// The largest difference of any channel of two worlds of the same size.
int LargestDifference(const PF_EffectWorld& a, const PF_EffectWorld& b) {
    int largest = 0;
    for (A_long y = 0; y < a.height; ++y) {
        for (A_long x = 0; x < a.width; ++x) {
            const PF_Pixel16 p = refhost::Row<PF_Pixel16>(a, y)[x];
            const PF_Pixel16 q = refhost::Row<PF_Pixel16>(b, y)[x];
            for (const int d : {p.alpha - q.alpha, p.red - q.red, p.green - q.green, p.blue - q.blue}) {
                largest = std::max(largest, std::abs(d));
            }
        }
    }
    return largest;
}

TEST(FormatsRender, ExrSequenceRendersAtSixteenBitsIntoTiffAndExr) {
    tooltest::ScratchDir dir;
    // Opaque frames, so that the half floats' associated alpha costs nothing.
    std::filesystem::create_directories(dir / "in");
    std::vector<refhost::OwnedWorld> inputs;
    for (int k = 0; k < 5; ++k) {
        refhost::SampleImage image = tooltest::RandomImage(14, 9, 16, 70 + k);
        for (std::size_t i = 6; i < image.bytes.size(); i += 8) image.bytes[i] = image.bytes[i + 1] = 0xFF;
        tooltest::WriteImageFile(FramePath(dir / "in", k, "exr"), image);
        inputs.push_back(tooltest::ReadWorld(FramePath(dir / "in", k, "exr"), true));
    }
    const auto trail = ScreenTrail(inputs);

    auto r = RenderScreen(dir / "in/frame_%04d.exr", dir / "tif/frame_%04d.tif");
    ASSERT_EQ(r.status, 0) << r.err;
    r = RenderScreen(dir / "in/frame_%04d.exr", dir / "exr/frame_%04d.exr");
    ASSERT_EQ(r.status, 0) << r.err;
    for (int k = 0; k < 5; ++k) {
        // A float input makes a 16-bit render, written exactly to TIFF.
        const std::string tif = FramePath(dir / "tif", k, "tif");
        EXPECT_EQ(vorlant::ReadImageHeader(tif).bits, 16);
        const refhost::OwnedWorld got = tooltest::ReadWorld(tif, true);
        EXPECT_TRUE(testhost::SamePixels(*trail[k], *got))
            << "frame " << k << ": " << testhost::FirstDifference(*trail[k], *got);
        // The same frame in half floats: as close as their 11 bits allow.
        const std::string exr = FramePath(dir / "exr", k, "exr");
        auto in = OIIO::ImageInput::open(exr);
        ASSERT_TRUE(in);
        EXPECT_EQ(in->spec().format, OIIO::TypeDesc::HALF);
        const refhost::OwnedWorld half = tooltest::ReadWorld(exr, true);
        EXPECT_LE(LargestDifference(*trail[k], *half), 16) << "frame " << k;
    }
}

// Values above 1 in a float file are clamped: said in one line for the whole
// sequence, and not said when nothing is lost.
TEST(FormatsRender, ValuesAboveOneAreClampedAndSaidOnce) {
    tooltest::ScratchDir dir;
    std::filesystem::create_directories(dir / "bright");
    std::filesystem::create_directories(dir / "plain");
    for (const bool bright : {true, false}) {
        for (int k = 0; k < 3; ++k) {
            std::vector<float> pixels(4 * 2 * 4, 0.5f);
            if (bright) pixels[5] = 2.5f;  // the green of pixel 1
            OIIO::ImageSpec spec(4, 2, 4, OIIO::TypeDesc::HALF);
            const std::string path = FramePath(dir / (bright ? "bright" : "plain"), k, "exr");
            auto out = OIIO::ImageOutput::create(path);
            ASSERT_TRUE(out && out->open(path, spec));
            ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
            ASSERT_TRUE(out->close());
        }
    }
    auto r = RunTool({"render", dir / "bright/frame_%04d.exr", "-o", dir / "o1/frame_%04d.tif"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    // The frames are read in parallel: the line names whichever came first.
    EXPECT_NE(r.ErrLines()[0].find(".exr: values above 1 (brighter than white) are clamped to 1, in "
                                   "this and any other half or float frame that holds them"),
              std::string::npos)
        << r.err;
    r = RunTool({"render", dir / "plain/frame_%04d.exr", "-o", dir / "o2/frame_%04d.tif"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(FormatsRender, OneFrameIsWrittenAsOneImage) {
    tooltest::ScratchDir dir;
    tooltest::WriteRandomSequence(dir / "in", 6, 10, 7, 8, 80);
    const std::string in = dir / "in/frame_%04d.png";
    auto r = RenderScreen(in, dir / "seq/frame_%04d.png");
    ASSERT_EQ(r.status, 0) << r.err;
    // Frame 4, pre-rolled: the bytes of the sequence's frame 4.
    r = RenderScreen(in, dir / "stills/four.png", {"--frames", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote frames 4-4 to " + (dir / "stills/four.png")), std::string::npos)
        << r.out;
    EXPECT_EQ(tooltest::FilesIn(dir / "stills"), std::vector<std::string>{"four.png"});
    EXPECT_TRUE(tooltest::ReadFile(dir / "stills/four.png") ==
                tooltest::ReadFile(FramePath(dir / "seq", 4)));

    // It is not replaced without --overwrite, and is with it.
    r = RenderScreen(in, dir / "stills/four.png", {"--frames", "5"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("four.png: exists; give --overwrite"), std::string::npos) << r.err;
    r = RenderScreen(in, dir / "stills/four.png", {"--frames", "5", "--overwrite"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tooltest::ReadFile(dir / "stills/four.png") ==
                tooltest::ReadFile(FramePath(dir / "seq", 5)));

    // A still in, a still out, in any written format.
    tooltest::WriteImageFile(dir / "photo.png", tooltest::RandomImage(10, 7, 16, 81));
    for (const char* name : {"out.png", "out.tif", "out.exr"}) {
        r = RenderScreen(dir / "photo.png", dir / ("stills/" + std::string(name)));
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(vorlant::ReadImageHeader(dir / ("stills/" + std::string(name))).width, 10) << name;
    }
    for (const std::string& name : tooltest::FilesIn(dir / "stills")) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

TEST(FormatsRender, AnAnimatedGifIsASequenceOfItsFrames) {
    tooltest::ScratchDir dir;
    const std::string gif = dir / "anim.gif";
    constexpr int kFrames = 6;
    {
        // Frames of a few flat colours and a moving square, within GIF's
        // 256 colours so that they are stored exactly.
        auto out = OIIO::ImageOutput::create(gif);
        ASSERT_TRUE(out);
        std::vector<OIIO::ImageSpec> specs(kFrames, OIIO::ImageSpec(12, 8, 3, OIIO::TypeDesc::UINT8));
        ASSERT_TRUE(out->open(gif, kFrames, specs.data()));
        for (int k = 0; k < kFrames; ++k) {
            if (k > 0) {
                ASSERT_TRUE(out->open(gif, specs[k], OIIO::ImageOutput::AppendSubimage));
            }
            std::vector<unsigned char> rgb(12 * 8 * 3);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 12; ++x) {
                    const bool square = x >= k && x < k + 4 && y >= 2 && y < 6;
                    unsigned char* p = &rgb[static_cast<std::size_t>((y * 12 + x) * 3)];
                    p[0] = square ? 250 : static_cast<unsigned char>(30 * k);
                    p[1] = square ? 200 : 60;
                    p[2] = square ? 10 : 120;
                }
            }
            ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT8, rgb.data()));
        }
        ASSERT_TRUE(out->close());
    }
    std::vector<refhost::OwnedWorld> inputs;
    vorlant::ImageFrameReader reader(gif, vorlant::ReadImageHeader(gif));
    for (int k = 0; k < kFrames; ++k) {
        inputs.push_back(tooltest::ToWorld(reader.Read(k), false));
    }
    // The frames differ: the file is not read as one still.
    EXPECT_FALSE(testhost::SamePixels(*inputs[0], *inputs[1]));
    const auto trail = ScreenTrail(inputs);

    auto r = RenderScreen(gif, dir / "out/frame_%04d.png", {"--threads", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(tooltest::FilesIn(dir / "out").size(), static_cast<std::size_t>(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        const refhost::OwnedWorld got = tooltest::ReadWorld(FramePath(dir / "out", k), false);
        EXPECT_TRUE(testhost::SamePixels(*trail[k], *got))
            << "frame " << k << ": " << testhost::FirstDifference(*trail[k], *got);
    }
    r = RenderScreen(gif, dir / "late/frame_%04d.png", {"--frames", "2-6"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("anim.gif: frame 6 is beyond the end (the image has 6 frames)"),
              std::string::npos)
        << r.err;
}

}  // namespace
