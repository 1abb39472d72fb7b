// Video inputs whose tags name other primaries or another curve than the
// working space's (BT.709 primaries, BT.709 curve) are converted to it; those
// players show as they are (BT.601 primaries, the curves treated as BT.709's,
// no tags) keep their bytes; HDR is refused in one line.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Requires.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "tests/vorlant/VideoClips.h"
#include "vorlant/io/ImageFile.h"

namespace {

using tooltest::RunTool;
using tooltest::ScratchDir;
using Rgb = std::array<int, 3>;

// Saturated and grey patches, and the two ends of the scale.
const Rgb kPatches[] = {{220, 30, 30}, {30, 200, 40}, {20, 40, 210}, {128, 128, 128},
                        {16, 16, 16},  {255, 255, 255}, {0, 0, 0}};
// Must equal the number of entries in kPatches: it sets the picture's width, and the loops index
// the array up to it.
constexpr int kPatchCount = 7;
// Wide enough that a band's centre lies 8 pixels from its edges, out of reach of the blending that
// scaling and chroma filtering cause where two patches meet.
constexpr int kBand = 16;  // pixels per patch
constexpr int kHeight = 16;

// Vertical bands of the patches, opaque, as a PNG.
void WritePatches(const std::string& path) {
    // The bytes are sized first and then written by offset. The picture is 112 pixels wide, so
    // pixel x = 20 of row 1 starts at byte (112 + 20) * 4 = 528 and, as 20 / 16 is 1, takes the
    // second patch.
    refhost::SampleImage image{kPatchCount * kBand, kHeight, 4, 8, {}};
    image.bytes.resize(image.SampleCount());
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Rgb& c = kPatches[x / kBand];
            std::uint8_t* p = &image.bytes[(static_cast<std::size_t>(y) * image.width + x) * 4];
            for (int ch = 0; ch < 3; ++ch) p[ch] = static_cast<std::uint8_t>(c[ch]);
            p[3] = 255;
        }
    }
    tooltest::WriteImageFile(path, image);
}

// The patches as ffmpeg's colorspace filter converts them from BT.709 to
// these primaries and this curve (in linear light), 10-bit 4:4:4 limited
// range, lossless FFV1, tagged with them.
void WriteConvertedClip(const std::string& png, const std::string& out, const std::string& primaries,
                        const std::string& transfer) {
    // The order of the filters matters. scale turns the RGB picture into limited-range BT.709 YUV,
    // setparams then declares it as such because the colorspace filter has to know what it
    // converts from, and colorspace does the conversion. The matrix stays BT.709, so just
    // primaries and curve vary between clips. The options after the codec repeat the tags for the
    // encoder and file.
    tooltest::RunFfmpegProgram(
        "ffmpeg",
        {"-nostdin", "-v", "error", "-y", "-i", "file:" + png, "-vf",
         "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic+accurate_rnd+full_chroma_inp,"
         "format=yuv444p10le,"
         "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv,"
         "colorspace=space=bt709:range=tv:fast=0:format=yuv444p10:primaries=" + primaries +
             ":trc=" + transfer,
         "-frames:v", "1", "-c:v", "ffv1", "-color_primaries", primaries, "-color_trc", transfer,
         "-colorspace", "bt709", "-color_range", "tv", "file:" + out});
}

// The first frame of a render of clip through Copy at this depth.
refhost::SampleImage RenderFirstFrame(const ScratchDir& dir, const std::string& clip,
                                      const std::string& name, int depth) {
    // Overwriting is needed because a test may render the same name at 8 and then at 16 bits. A
    // failed run is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
    // value; ReadImage is then still tried.
    const std::string out = dir / (name + ".png");
    const auto r = RunTool({"render", clip, "-o", out, "--instance", "copy", "--depth",
                            std::to_string(depth), "--frames", "0", "--quiet", "--overwrite"});
    EXPECT_EQ(r.status, 0) << r.err;
    return vorlant::ReadImage(out);
}

// Reads one sample on the 8-bit scale at either depth, so both can be compared with kPatches.
// 16-bit samples are stored low byte first. Adding 32767 before the division rounds to nearest:
// 32896 gives 128, and the largest product, 65535 * 255, still fits in an int.
int Channel(const refhost::SampleImage& image, int x, int y, int ch) {
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4 + ch;
    if (image.bits == 8) return image.bytes[at];
    const int v = image.bytes[at * 2] | image.bytes[at * 2 + 1] << 8;
    return (v * 255 + 32767) / 65535;  // as 8 bits, rounded
}

// A round trip: ffmpeg converts the patches away from BT.709, the program has to bring them back,
// and the original values are the reference. The two implementations are independent, so an error
// shared by both directions is unlikely to cancel out.
TEST(VideoColour, OtherPrimariesAndCurvesComeBackAsTheBt709ColoursWithinTwoLevels) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    const struct {
        const char* primaries;
        const char* transfer;
    } cases[] = {
        {"bt2020", "bt2020-10"},  // SDR BT.2020: the BT.709 curve, wider primaries
        {"bt2020", "bt2020-12"},
        {"smpte432", "bt709"},    // Display P3
        {"bt709", "iec61966-2-1"},  // the sRGB curve
        {"bt709", "linear"},
    };
    ScratchDir dir;
    WritePatches(dir / "patches.png");
    for (const auto& c : cases) {
        const std::string name = std::string(c.primaries) + "-" + c.transfer;
        const std::string clip = dir / (name + ".mkv");
        WriteConvertedClip(dir / "patches.png", clip, c.primaries, c.transfer);
        for (const int depth : {8, 16}) {
            SCOPED_TRACE(name + " at " + std::to_string(depth) + " bits");
            const auto back = RenderFirstFrame(dir, clip, name + "-" + std::to_string(depth), depth);
            // The sample positions below assume this width, so another one ends the test before
            // any pixel is read.
            ASSERT_EQ(back.width, kPatchCount * kBand);
            for (int i = 0; i < kPatchCount; ++i) {
                // The middle of the band: patch 3 is sampled at x = 3 * 16 + 8 = 56.
                const int x = i * kBand + kBand / 2;
                for (int ch = 0; ch < 3; ++ch) {
                    // Two levels leave room for rounding in the 10-bit clip and in the conversions
                    // both ways.
                    EXPECT_NEAR(Channel(back, x, kHeight / 2, ch), kPatches[i][ch], 2)
                        << "patch " << i << " channel " << ch;
                }
                // Alpha has no such allowance: the clip carries none, so the result must be fully
                // opaque.
                EXPECT_EQ(Channel(back, x, kHeight / 2, 3), 255) << "patch " << i;
            }
        }
    }
}

// Every clip here holds the same coded samples and differs in its tags alone, so any difference in
// the rendered bytes comes from how the tags were treated.
TEST(VideoColour, TagsPlayersShowAsBt709KeepTheBytes) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    ScratchDir dir;
    WritePatches(dir / "patches.png");
    // BT.601-coded pictures, first without primaries and curve tags.
    tooltest::RunFfmpegProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", "file:" + dir / "patches.png", "-vf",
                   "scale=out_color_matrix=bt601:out_range=tv:flags=bicubic+accurate_rnd+"
                   "full_chroma_inp,format=yuv420p",
                   "-frames:v", "1", "-c:v", "ffv1", "-colorspace", "smpte170m", "-color_range",
                   "tv", "file:" + dir / "untagged.mkv"});
    const struct {
        const char* primaries;
        const char* transfer;
    } tags[] = {
        {"bt709", "bt709"},         {"smpte170m", "smpte170m"}, {"bt470bg", "gamma28"},
        {"bt470bg", "smpte170m"},   {"smpte240m", "smpte240m"}, {"bt470m", "gamma22"},
        {"bt709", "bt2020-10"},     {"film", "bt1361e"},        {"bt709", "iec61966-2-4"},
    };
    for (const int depth : {8, 16}) {
        // The reference is rendered anew for each depth, because 8-bit and 16-bit files cannot be
        // compared byte for byte.
        const auto want = RenderFirstFrame(dir, dir / "untagged.mkv", "untagged", depth);
        for (const auto& t : tags) {
            const std::string name = std::string(t.primaries) + "-" + t.transfer;
            SCOPED_TRACE(name + " at " + std::to_string(depth) + " bits");
            const std::string clip = dir / (name + ".mkv");
            // Copies the stream without encoding it again, which rewrites the tags and leaves the
            // picture data as it was.
            tooltest::RunFfmpegProgram(
                "ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", "file:" + dir / "untagged.mkv",
                           "-c", "copy", "-color_primaries", t.primaries, "-color_trc",
                           t.transfer, "file:" + clip});
            const auto got = RenderFirstFrame(dir, clip, name, depth);
            EXPECT_EQ(got.bytes, want.bytes);
        }
    }
}

// The pixels are not converted to the tagged colours, as the refusal has to follow from the tags.
// A curve is refused as HDR or as one that cannot be converted, and the wording must tell which.
TEST(VideoColour, HdrAndUnknownCurvesAreRefusedInOneLine) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    ScratchDir dir;
    WritePatches(dir / "patches.png");
    const struct {
        const char* transfer;
        const char* says;
    } cases[] = {
        {"smpte2084", "HDR video (transfer smpte2084) cannot be shown right without tone mapping"},
        {"arib-std-b67", "HDR video (transfer arib-std-b67) cannot be shown right"},
        {"log100", "its colours (transfer log100) cannot be converted to BT.709"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transfer);
        const std::string clip = dir / (std::string(c.transfer) + ".mkv");
        tooltest::RunFfmpegProgram(
            "ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", "file:" + dir / "patches.png",
                       "-frames:v", "1", "-c:v", "ffv1", "-pix_fmt", "yuv444p10le",
                       "-color_primaries", "bt2020", "-color_trc", c.transfer, "-colorspace",
                       "bt2020nc", "file:" + clip});
        // Tries an image sequence and a video file, so that the refusal does not depend on the
        // kind of output.
        for (const std::string out : {"out/frame_%04d.png", "out.mp4"}) {
            const auto r = RunTool({"render", clip, "-o", dir / out, "--quiet"});
            EXPECT_EQ(r.status, 2);
            // Must come before the line is indexed, since an empty error output would have no
            // element 0.
            ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
            EXPECT_NE(r.ErrLines()[0].find(clip + ": " + c.says), std::string::npos)
                << r.ErrLines()[0];
        }
    }
}

}  // namespace

namespace {

// Tags of the first video stream as ffprobe names them, "matrix,primaries,transfer".
std::string ProbeTags(const std::string& path) {
    // The line end is stripped afterwards so that the result can be compared as a whole string.
    // ffprobe calls the gamma28 curve bt470bg, which is why the PAL row expects that name three
    // times.
    std::string v = tooltest::RunFfmpegProgram(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                    "stream=color_space,color_primaries,color_transfer", "-of", "csv=p=0",
                    "file:" + path});
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

// Follows the tags through a whole render: the source is encoded with them, rendered to three
// containers, and the outputs are probed. YUV outputs keep the source's matrix here because the
// picture is SD; the RGB output has the matrix gbr and keeps just primaries and curve. Without
// source tags, YUV falls back to SMPTE 170M and RGB to BT.709.
TEST(VideoColour, PrimariesReadUnconvertedAreKeptInTheOutputsTags) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    ScratchDir dir;
    const struct {
        const char* name;
        std::vector<std::string> tags;  // for ffmpeg's encoder
        const char* yuv;                // the tags of an H.264 or ProRes output
        const char* rgb;                // of an FFV1 output
    } cases[] = {
        {"pal", {"-color_primaries", "bt470bg", "-color_trc", "gamma28", "-colorspace", "bt470bg"},
         "bt470bg,bt470bg,bt470bg", "gbr,bt470bg,bt470bg"},
        {"ntsc",
         {"-color_primaries", "smpte170m", "-color_trc", "smpte170m", "-colorspace", "smpte170m"},
         "smpte170m,smpte170m,smpte170m", "gbr,smpte170m,smpte170m"},
        // Untagged SD is BT.601 by the size, as before.
        {"untagged", {}, "smpte170m,smpte170m,smpte170m", "gbr,bt709,bt709"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir / (std::string(c.name) + ".mp4");
        std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=64x48:rate=25", "-frames:v", "3", "-c:v",
                                         "libx264", "-pix_fmt", "yuv420p"};
        // The tags have to stand before the output name, because ffmpeg applies options to the
        // next file on the command line.
        args.insert(args.end(), c.tags.begin(), c.tags.end());
        args.push_back("file:" + in);
        tooltest::RunFfmpegProgram("ffmpeg", args);
        for (const char* ext : {"mp4", "mov", "mkv"}) {
            const std::string out = dir / (std::string(c.name) + "_out." + ext);
            const auto r = RunTool({"render", in, "-o", out, "--quiet"});
            ASSERT_EQ(r.status, 0) << r.err;
            // The mkv output is the FFV1 one, stored as RGB, so it is held against the other
            // expectation.
            EXPECT_EQ(ProbeTags(out), std::string(ext) == "mkv" ? c.rgb : c.yuv) << ext;
        }
    }
}

}  // namespace

namespace {

// All three runs pass --quiet, so this also fixes that warnings are still printed then. The count
// of one line catches a warning repeated per frame or per stage.
TEST(VideoColour, ConvertedColoursAndUnappliedRotationAreSaidOnce) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    ScratchDir dir;
    WritePatches(dir / "patches.png");
    // The curve is already BT.709, so the primaries alone cause the conversion, yet the warning
    // names both.
    WriteConvertedClip(dir / "patches.png", dir / "wide.mkv", "bt2020", "bt709");
    auto r = RunTool({"render", dir / "wide.mkv", "-o", dir / "wide_%04d.png", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_EQ(r.ErrLines()[0], "vorlant: warning: " + dir / "wide.mkv" +
                                   ": its colours (primaries bt2020, transfer bt709) are converted "
                                   "to BT.709 primaries and curve, the tool's working space; "
                                   "colours outside it are clipped");

    // A clip whose track matrix turns it a quarter clockwise.
    tooltest::MakeH264Clip(dir / "plain.mp4", 3, false);
    std::string bytes = tooltest::ReadFile(dir / "plain.mp4");
    // Packs 32-bit values high byte first, as MP4 stores them: 0x10000 becomes 00 01 00 00 and
    // -0x10000 becomes FF FF 00 00.
    const auto matrix = [](std::initializer_list<std::int32_t> values) {
        std::string out;
        for (const std::int32_t v : values) {
            for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
        }
        return out;
    };
    // The nine values of an untransformed track. The first two columns are 16.16 fixed point,
    // where 0x10000 is 1, and the last is 2.30, where 0x40000000 is 1.
    const std::string identity = matrix({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000});
    // The search starts at the track header because the movie header before it holds the same
    // matrix. If "tkhd" is missing, find starts from npos and gives npos too, so the assertion
    // below covers both cases.
    const std::size_t at = bytes.find(identity, bytes.find("tkhd"));
    ASSERT_NE(at, std::string::npos);
    // The new matrix has the same length, so box sizes and the offsets to the samples stay valid.
    // It maps x to y and y to -x, a quarter turn clockwise.
    bytes.replace(at, identity.size(), matrix({0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000}));
    tooltest::WriteFile(dir / "turned.mp4", bytes);
    r = RunTool({"render", dir / "turned.mp4", "-o", dir / "turned.mkv", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    // The size in the message is the stored 64x48, not the 48x64 a player would show after
    // turning.
    EXPECT_EQ(r.ErrLines()[0], "vorlant: warning: " + dir / "turned.mp4" +
                                   ": its rotation metadata (90 degrees clockwise) is not applied: "
                                   "frames are read as stored, 64x48");
    // Nothing converted, nothing turned: nothing said.
    r = RunTool({"render", dir / "plain.mp4", "-o", dir / "plain.mkv", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.ErrLines().empty()) << r.err;
}

}  // namespace
