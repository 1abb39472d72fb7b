// Videos the program writes: colours that come back through another decoder
// (ffmpeg, reading the file's own tags), the tags themselves, alpha that
// survives a round trip, exact fractional rates, the codec options, the
// background under transparent parts, and the warning when a video's rate
// is not the composition's.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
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

// Colours that tell BT.709 from BT.601 and limited from full range.
const Rgb kPatches[] = {{220, 30, 30}, {30, 200, 40}, {20, 40, 210},
                        {128, 128, 128}, {235, 235, 235}, {16, 16, 16}};
// Must equal the number of entries in kPatches: PatchImage scales columns to an index below this
// count, and the tests loop up to it, so a larger value would read past the array and a smaller
// one would leave patches untested.
constexpr int kPatchCount = 6;

// Vertical bands of the patches' colours, opaque.
refhost::SampleImage PatchImage(int width, int height) {
    // Four interleaved 8-bit samples per pixel, so SampleCount() is also the size in bytes here;
    // AlphaImage has to scale it for 16 bits.
    refhost::SampleImage image{width, height, 4, 8, {}};
    image.bytes.resize(image.SampleCount());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division maps a column to its band. At width 1280, x = 213 gives 1278 / 1280
            // = 0, x = 214 gives 1284 / 1280 = 1, and the last column gives 7674 / 1280 = 5, the
            // last valid index. Multiplying before dividing matters: x / width alone would be 0
            // throughout.
            const Rgb& c = kPatches[x * kPatchCount / width];
            std::uint8_t* p = &image.bytes[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(c[0]);
            p[1] = static_cast<std::uint8_t>(c[1]);
            p[2] = static_cast<std::uint8_t>(c[2]);
            p[3] = 255;
        }
    }
    return image;
}

// The first frame of a video as ffmpeg decodes it to RGB, with exact
// rounding, from the matrix and range the file's tags name.
std::string DecodeRgb(const std::string& path) {
    // The raw output has no header and no row padding: three bytes per pixel, rows from the top,
    // for one frame. Callers can therefore check the size as width * height * 3 and index it
    // directly. The bytes arrive in a std::string, so they need a cast to unsigned char before
    // they are compared as levels.
    return tooltest::RunFfmpegProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-i", "file:" + path, "-frames:v", "1",
                   "-sws_flags", "bicubic+accurate_rnd+full_chroma_int", "-f", "rawvideo",
                   "-pix_fmt", "rgb24", "pipe:1"});
}

// One entry of the first video stream, as ffprobe gives it.
std::string Probe(const std::string& path, const std::string& entry) {
    // The output options drop the section wrappers and the key, which leaves the bare value and a
    // line ending. Callers compare the value as a whole string, so the trailing line ending, with
    // or without a carriage return, has to go.
    std::string v = tooltest::RunFfmpegProgram(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=" + entry,
                    "-of", "default=noprint_wrappers=1:nokey=1", "file:" + path});
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
    return v;
}

// One file to write and the tags expected in it. The primaries' name also serves as the expected
// transfer name, so a case whose two names differ would need another field.
struct ColourCase {
    const char* name;
    const char* file;
    const char* codec;  // --codec, or empty for the container's default
    int width, height;
    const char* matrix;  // the tags the file must carry
    const char* primaries;
};

// The 1280x720 rows expect BT.709 and the 640x480 rows SMPTE 170M, with no colour option given to
// the program: the picture's size alone decides. Both sizes are run for H.264 and ProRes 4444, so
// a choice tied to the codec or container instead of the size would fail.
const ColourCase kColourCases[] = {
    {"HD H.264 in MP4", "hd.mp4", "", 1280, 720, "bt709", "bt709"},
    {"HD H.265 in MP4", "hd265.mp4", "h265", 1280, 720, "bt709", "bt709"},
    {"HD ProRes 4444 in MOV", "hd.mov", "", 1280, 720, "bt709", "bt709"},
    {"HD ProRes 422 HQ in MOV", "hdhq.mov", "prores-hq", 1280, 720, "bt709", "bt709"},
    {"SD H.264 in MP4", "sd.mp4", "", 640, 480, "smpte170m", "smpte170m"},
    {"SD ProRes 4444 in MOV", "sd.mov", "", 640, 480, "smpte170m", "smpte170m"},
};

// Each case goes from a PNG through the program into a video, which ffmpeg then decodes by the
// file's own tags. Wrong samples with right tags fail the patch comparison. A matrix or range that
// is wrong in samples and tags alike would still decode to the right colours, so the tags are also
// checked by themselves.
TEST(VideoOutput, ColourPatchesComeBackWithinTwoLevelsThroughTheFilesTags) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    for (const ColourCase& c : kColourCases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        tooltest::WriteImageFile(dir / "patches.png", PatchImage(c.width, c.height));
        std::vector<std::string> args = {"render", dir / "patches.png", "-o", dir / c.file,
                                         "--instance", "copy", "--frames", "0-1", "--quiet"};
        // An empty codec leaves the option out entirely, so these rows also exercise the default
        // that the program picks from the file's extension.
        if (*c.codec != '\0') args.insert(args.end(), {"--codec", c.codec});
        const auto r = RunTool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Probe(dir / c.file, "color_space"), c.matrix);
        EXPECT_EQ(Probe(dir / c.file, "color_primaries"), c.primaries);
        EXPECT_EQ(Probe(dir / c.file, "color_transfer"), c.primaries);
        EXPECT_EQ(Probe(dir / c.file, "color_range"), "tv");
        const std::string rgb = DecodeRgb(dir / c.file);
        // Guards the indexing below: a short decode ends the test here instead of reading past the
        // string.
        ASSERT_EQ(rgb.size(), static_cast<std::size_t>(c.width) * c.height * 3);
        for (int i = 0; i < kPatchCount; ++i) {
            // The middle of each band, away from chroma shared across edges.
            const int x = (2 * i + 1) * c.width / (2 * kPatchCount);
            // For width 1280 the sampled columns start at 1280 / 12 = 106, inside band 0 (columns
            // 0 to 213), and end at 11 * 1280 / 12 = 1173, inside band 5, which starts at column
            // 1067. The row is the middle one; any row would do, as the bands are vertical.
            const std::size_t at = (static_cast<std::size_t>(c.height / 2) * c.width + x) * 3;
            for (int ch = 0; ch < 3; ++ch) {
                // Plain char may be signed, in which case level 235 would come out as -21 without
                // this cast.
                const int got = static_cast<unsigned char>(rgb[at + ch]);
                EXPECT_NEAR(got, kPatches[i][ch], 2) << "patch " << i << " channel " << ch;
            }
        }
    }
}

// The reverse of the test above: ffmpeg makes the YUV samples with a known matrix and the program
// must convert them back. The tagged cases use the matrix that the picture's size would not
// suggest, so a reader that ignores tags fails them; the untagged cases pass only if the size
// picks the matrix.
TEST(VideoInput, ColoursAreReadWithTheFilesTagsOrAsPlayersAssume) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    const struct {
        const char* name;
        int width, height;
        const char* matrix;  // what the YUV samples are made with
        bool tagged;
    } cases[] = {
        {"HD tagged BT.601", 1280, 720, "bt601", true},
        {"HD untagged, so BT.709", 1280, 720, "bt709", false},
        {"SD tagged BT.709", 640, 480, "bt709", true},
        {"SD untagged, so BT.601", 640, 480, "bt601", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        tooltest::WriteImageFile(dir / "patches.png", PatchImage(c.width, c.height));
        // The clip is made so that the matrix is the main thing under test: yuv444p keeps chroma
        // at full resolution and -qp 0 makes libx264 lossless, which leaves only conversion
        // rounding for the two-level tolerance to absorb.
        std::vector<std::string> args = {
            "-nostdin", "-v", "error", "-i", "file:" + dir / "patches.png", "-vf",
            std::string("scale=out_color_matrix=") + c.matrix +
                ":out_range=tv:flags=bicubic+accurate_rnd+full_chroma_inp,format=yuv444p",
            "-frames:v", "1", "-c:v", "libx264", "-qp", "0"};
        if (c.tagged) {
            // The scale filter and the encoder option spell the same matrix differently: "bt601"
            // in the filter is "smpte170m" as a tag.
            const std::string tag = std::string(c.matrix) == "bt601" ? "smpte170m" : "bt709";
            args.insert(args.end(), {"-colorspace", tag, "-color_range", "tv"});
        }
        args.push_back("file:" + dir / "in.mkv");
        tooltest::RunFfmpegProgram("ffmpeg", args);
        const auto r = RunTool({"render", dir / "in.mkv", "-o", dir / "back/frame_%04d.png",
                                "--instance", "copy", "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto back = vorlant::ReadImage(tooltest::FramePath(dir / "back", 0));
        for (int i = 0; i < kPatchCount; ++i) {
            const int x = (2 * i + 1) * c.width / (2 * kPatchCount);
            for (int ch = 0; ch < 3; ++ch) {
                // The PNG read back is indexed as four 8-bit samples per pixel, unlike the three
                // of DecodeRgb; the alpha sample is skipped because ch stops at 2.
                const std::size_t at = (static_cast<std::size_t>(c.height / 2) * c.width + x) * 4 + ch;
                EXPECT_NEAR(back.bytes[at], kPatches[i][ch], 2) << "patch " << i << " channel " << ch;
            }
        }
    }
}

// Bands of alpha 0, full and half, over colours.
refhost::SampleImage AlphaImage(int bits) {
    refhost::SampleImage image{64, 48, 4, bits, {}};
    const std::uint32_t full = bits == 8 ? 255 : 65535;
    // One byte per sample at 8 bits and two at 16, since the buffer holds bytes at either depth.
    image.bytes.resize(image.SampleCount() * (bits / 8));
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // At 8 bits the colour is 223, 31, 127 and the alpha 0, 255 or 127; at 16 bits the
            // colour is 57343, 8191, 32767 and the alpha 0, 65535 or 32767. The bands cover
            // columns 0-15, 16-39 and 40-63, and ExpectAlphaBands samples fixed columns inside
            // them, so the two must change together. The colour is the same in all bands, so only
            // alpha varies.
            const std::uint32_t px[4] = {full * 7 / 8, full / 8, full / 2,
                                         x < 16 ? 0 : x < 40 ? full : full / 2};
            for (int ch = 0; ch < 4; ++ch) {
                const std::size_t at = (static_cast<std::size_t>(y) * 64 + x) * 4 + ch;
                if (bits == 8) {
                    image.bytes[at] = static_cast<std::uint8_t>(px[ch]);
                } else {
                    // The low byte goes first, the order in which Sample puts the two together
                    // again.
                    image.bytes[at * 2] = static_cast<std::uint8_t>(px[ch]);
                    image.bytes[at * 2 + 1] = static_cast<std::uint8_t>(px[ch] >> 8);
                }
            }
        }
    }
    return image;
}

// Reads one sample at either depth. The shift binds tighter than the bitwise or, so at 16 bits the
// bytes FF 7F give 0xFF | 0x7F00 = 32767. The caller must keep x, y and ch within the image.
std::uint32_t Sample(const refhost::SampleImage& image, int x, int y, int ch) {
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * image.channels + ch;
    return image.bits == 8 ? image.bytes[at]
                           : image.bytes[at * 2] | std::uint32_t{image.bytes[at * 2 + 1]} << 8;
}

// Alpha of a picture read back: exactly 0 and exactly full scale where they
// were, half within tolerance.
void ExpectAlphaBands(const refhost::SampleImage& back, int bits, std::uint32_t tolerance) {
    // Sample trusts the channel count and depth it finds in the image, so both are checked first.
    // A failed ASSERT returns from this helper only; the calling test goes on with its next case.
    ASSERT_EQ(back.channels, 4);
    ASSERT_EQ(back.bits, bits);
    const std::uint32_t full = bits == 8 ? 255 : 65535;
    // The top, middle and bottom rows are sampled, and the columns 4, 24 and 56 lie at least 8
    // pixels from the nearest band edge, so blur that lossy codecs cause at the edges does not
    // count against the exact values.
    for (const int y : {0, 23, 47}) {
        EXPECT_EQ(Sample(back, 4, y, 3), 0u) << "y " << y;
        EXPECT_EQ(Sample(back, 24, y, 3), full) << "y " << y;
        EXPECT_NEAR(static_cast<double>(Sample(back, 56, y, 3)), full / 2, tolerance) << "y " << y;
    }
}

TEST(VideoOutput, AlphaSurvivesARoundTripExactAtZeroAndFullScale) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    const struct {
        const char* file;
        const char* codec;
    } outputs[] = {{"a.mov", "prores-4444"}, {"a.mkv", "ffv1"}, {"a.webm", "vp9"},
                   {"vp9.mkv", "vp9"}};
    // The depth applies to the source PNG and, through --depth, to the frames read back, so the
    // codec's own sample depth lies between two conversions that must keep 0 and full scale exact.
    for (const int bits : {8, 16}) {
        for (const auto& o : outputs) {
            SCOPED_TRACE(std::string(o.file) + " at " + std::to_string(bits) + " bits");
            ScratchDir dir;
            tooltest::WriteImageFile(dir / "alpha.png", AlphaImage(bits));
            auto r = RunTool({"render", dir / "alpha.png", "-o", dir / o.file, "--instance", "copy",
                              "--frames", "0-2", "--codec", o.codec, "--quiet"});
            ASSERT_EQ(r.status, 0) << r.err;
            r = RunTool({"render", dir / o.file, "-o", dir / "back/frame_%04d.png", "--instance", "copy",
                         "--depth", std::to_string(bits), "--quiet"});
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(tooltest::FilesIn(dir / "back").size(), 3u);
            // The last of the three frames, so alpha has to hold beyond the first, which a codec
            // such as VP9 may code differently from those that follow.
            const auto back = vorlant::ReadImage(tooltest::FramePath(dir / "back", 2));
            // The 16-bit tolerance is the 8-bit one rescaled: 65535 / 255 = 257, so 3 levels
            // become 771.
            ExpectAlphaBands(back, bits, bits == 8 ? 3 : 3 * 257);
        }
    }
}

TEST(VideoOutput, AlphaOfVideosFfmpegWroteIsRead) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    const struct {
        const char* file;
        std::vector<std::string> codec;
    } inputs[] = {
        {"prores.mov", {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"}},
        {"vp9.webm", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "0", "-crf", "20"}},
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.file);
        ScratchDir dir;
        tooltest::WriteImageFile(dir / "alpha.png", AlphaImage(16));
        // Looping the still gives ffmpeg enough input for two frames; the second one is checked
        // below.
        std::vector<std::string> args = {"-nostdin", "-v", "error", "-loop", "1", "-i",
                                         "file:" + dir / "alpha.png", "-frames:v", "2"};
        args.insert(args.end(), in.codec.begin(), in.codec.end());
        args.push_back("file:" + dir / in.file);
        tooltest::RunFfmpegProgram("ffmpeg", args);
        const auto r = RunTool({"render", dir / in.file, "-o", dir / "back/frame_%04d.png",
                                "--instance", "copy", "--depth", "16", "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        ExpectAlphaBands(vorlant::ReadImage(tooltest::FramePath(dir / "back", 1)), 16, 3 * 257);
    }
}

TEST(VideoOutput, FractionalRatesAreKeptExactly) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    ScratchDir dir;
    // ffprobe reports a rate as a fraction, so the string comparisons below catch rounding: a rate
    // stored as 29.97 would read 2997/100, not 30000/1001.
    tooltest::RunFfmpegProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=30000/1001",
                   "-frames:v", "12", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                   "file:" + dir / "ntsc.mp4"});
    for (const char* out : {"out.mp4", "out.mov", "out.mkv", "out.webm"}) {
        SCOPED_TRACE(out);
        // The source's rate, taken over: no warning.
        auto r = RunTool({"render", dir / "ntsc.mp4", "-o", dir / out, "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Warnings are printed even under --quiet, as the last part of this test shows, so an
        // empty stderr does prove that none was given.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Probe(dir / out, "avg_frame_rate"), "30000/1001");
        EXPECT_EQ(tooltest::CountDecodedFrames(dir / out), 12);
        // And read back by the program: the same rate again.
        r = RunTool({"render", dir / out, "-o", dir / ("again_" + std::string(out) + ".mp4"),
                     "--quiet"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Probe(dir / ("again_" + std::string(out) + ".mp4"), "avg_frame_rate"), "30000/1001");
    }
    // Another rate asked for: kept exactly, and the one-for-one frames said.
    const auto r = RunTool({"render", dir / "ntsc.mp4", "-o", dir / "film.mov", "--fps",
                            "24000/1001", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Probe(dir / "film.mov", "avg_frame_rate"), "24000/1001");
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_EQ(r.ErrLines()[0], "vorlant: warning: " + dir / "ntsc.mp4" +
                                   " runs at 30000/1001 fps, the composition at 24000/1001; its "
                                   "frames are taken one for one");
}

TEST(VideoOutput, CodecChoicesAndTheirRefusals) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    ScratchDir dir;
    tooltest::WriteImageFile(dir / "in.png", PatchImage(64, 48));
    // An empty codec_name marks a refused row, which uses only the message; an accepted row uses
    // codec_name and one further ffprobe entry that tells its variant, such as the ProRes profile.
    // Rows without --codec rely on the extension's default.
    const struct {
        const char* file;
        std::vector<std::string> options;
        const char* codec_name;  // as ffprobe names it; empty: refused
        const char* extra_entry;
        const char* extra_value;
        const char* message;
    } cases[] = {
        {"h265.mp4", {"--codec", "h265", "--crf", "30"}, "hevc", "codec_tag_string", "hvc1", ""},
        {"hq.mov", {"--codec", "prores-hq", "--quality", "4"}, "prores", "profile", "HQ", ""},
        {"4444.mov", {}, "prores", "profile", "4444", ""},
        {"h264.mkv", {"--codec", "h264"}, "h264", "pix_fmt", "yuv420p", ""},
        {"vp9.mp4", {"--codec", "vp9", "--crf", "40"}, "vp9", "pix_fmt", "yuv420p", ""},
        {"ffv1.mkv", {}, "ffv1", "pix_fmt", "bgra", ""},
        {"bad.mov", {"--codec", "vp9"}, "", "", "", "bad.mov: a .mov file cannot hold vp9"},
        {"bad.webm", {"--codec", "h264"}, "", "", "", "bad.webm: a .webm file cannot hold h264"},
        {"bad.mp4", {"--crf", "52"}, "", "", "", "bad.mp4: --crf for h264 is 0 to 51"},
        {"bad2.mov", {"--crf", "20"}, "", "", "", "--crf is for h264, h265 and vp9, not prores-4444"},
        {"bad3.mp4", {"--quality", "3"}, "", "", "", "--quality is for prores-hq and prores-4444"},
        {"bad_%04d.png", {"--background", "white"}, "", "", "",
         "--codec, --crf, --quality and --background are for video outputs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"render", dir / "in.png", "-o", dir / c.file,
                                         "--frames", "0-2", "--quiet"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = RunTool(args);
        if (*c.codec_name == '\0') {
            EXPECT_EQ(r.status, 2);
            ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
            EXPECT_NE(r.ErrLines()[0].find(c.message), std::string::npos) << r.ErrLines()[0];
            const auto files = tooltest::FilesIn(dir.path());
            EXPECT_EQ(std::find(files.begin(), files.end(), c.file), files.end());
            // A refused row ends here, since the probes below need a video to read.
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Probe(dir / c.file, "codec_name"), c.codec_name);
        EXPECT_EQ(Probe(dir / c.file, c.extra_entry), c.extra_value);
        EXPECT_EQ(tooltest::CountDecodedFrames(dir / c.file), 3);
    }
}

// Clips shorter than an encoder's frame delay: one and two frames, in every
// container that takes the codec, at thread counts that once gave libx265's
// garbage timestamps.
TEST(VideoOutput, ClipsOfOneOrTwoFramesAreWritten) {
    ScratchDir dir;
    tooltest::WriteImageFile(dir / "still.png", PatchImage(320, 180));
    for (const char* codec : {"h264", "h265"}) {
        for (const char* ext : {"mp4", "mov", "mkv"}) {
            for (const char* frames : {"0-0", "0-1"}) {
                for (const char* threads : {"1", "4"}) {
                    SCOPED_TRACE(std::string(codec) + " ." + ext + " " + frames + " threads " +
                                 threads);
                    const std::string out = dir / (std::string("out.") + ext);
                    // The same name is reused across codecs, frame ranges and thread counts, so
                    // the previous run's file is removed to give each run a fresh start. remove()
                    // does not throw if the file is not there yet, as on the first run.
                    std::filesystem::remove(out);
                    const auto r = RunTool({"render", dir / "still.png", "-o", out, "--instance",
                                            "copy", "--frames", frames, "--codec", codec,
                                            "--threads", threads, "--quiet"});
                    // EXPECT rather than ASSERT, so that one failing combination does not hide the
                    // results of the other 23.
                    EXPECT_EQ(r.status, 0) << r.err;
                }
            }
        }
    }
}

TEST(VideoOutput, TransparentPartsAreFlattenedOntoTheBackground) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    ScratchDir dir;
    // Every sample is zero, alpha included, so any colour in the decoded video can only come from
    // the background.
    refhost::SampleImage clear{64, 48, 4, 8, std::vector<std::uint8_t>(64 * 48 * 4, 0)};
    tooltest::WriteImageFile(dir / "clear.png", clear);
    const struct {
        std::vector<std::string> options;
        Rgb want;
    } cases[] = {{{}, {0, 0, 0}},
                 {{"--background", "#ff8000"}, {255, 128, 0}},
                 {{"--background", "white", "--codec", "h265"}, {255, 255, 255}}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string out = dir / ("bg" + std::to_string(n++) + ".mp4");
        SCOPED_TRACE(out);
        std::vector<std::string> args = {"render", dir / "clear.png", "-o", out, "--instance",
                                         "copy", "--frames", "0-1", "--quiet"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = RunTool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Said once, unless a background was asked for.
        if (c.options.empty()) {
            ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
            EXPECT_EQ(r.ErrLines()[0],
                      "vorlant: warning: " + out +
                          ": frame 0 and others with transparent parts are flattened onto black: "
                          "h264 has no alpha (prores-4444, ffv1 and vp9 keep it; --background "
                          "picks the colour)");
        } else {
            EXPECT_TRUE(r.ErrLines().empty()) << r.err;
        }
        const std::string rgb = DecodeRgb(out);
        ASSERT_EQ(rgb.size(), 64u * 48u * 3u);
        for (int ch = 0; ch < 3; ++ch) {
            // The centre pixel, row 24 and column 32, stands for the whole picture because the
            // background is uniform. The tolerance covers the conversion to YUV and back and the
            // lossy codec.
            EXPECT_NEAR(static_cast<unsigned char>(rgb[(24 * 64 + 32) * 3 + ch]), c.want[ch], 2)
                << "channel " << ch;
        }
    }
}

TEST(VideoOutput, NeedsNoFfmpegProgram) {
    ScratchDir dir;
    tooltest::WriteRandomSequence(dir / "in", 3, 16, 12, 8, 5);
    // With a PATH that leads nowhere, a program that tried to start ffmpeg by name would not find
    // it, so both the write and the read must be done by the program itself. This is also why the
    // test does not require ffmpeg.
    const std::vector<std::string> env = {"PATH=/nonexistent-vorlant-test"};
    auto r = RunTool({"render", dir / "in/frame_%04d.png", "-o", dir / "clip.mkv", "--instance",
                      "copy", "--quiet"},
                     "", env);
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunTool({"render", dir / "clip.mkv", "-o", dir / "back/frame_%04d.png", "--instance",
                 "copy", "--quiet"},
                "", env);
    ASSERT_EQ(r.status, 0) << r.err;
    // FFV1 is lossless: the frames come back as they went in.
    for (int k = 0; k < 3; ++k) {
        const auto want = vorlant::ReadImage(tooltest::FramePath(dir / "in", k));
        const auto got = vorlant::ReadImage(tooltest::FramePath(dir / "back", k));
        // Whole buffers are compared without tolerance. This relies on .mkv defaulting to FFV1, as
        // no --codec is given above; a lossy default would fail here.
        EXPECT_EQ(want.bytes, got.bytes) << "frame " << k;
    }
}

}  // namespace

namespace {

TEST(VideoOutput, AnAnimatedGifPlaysAtItsOwnFrameDelays) {
    VORLANT_REQUIRE(tooltest::HaveFfmpeg(), "ffmpeg not installed");
    ScratchDir dir;
    // Every frame 1/10 s; then one frame of the same shown for 2/10 s.
    tooltest::RunFfmpegProgram("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                          "testsrc=size=32x24:rate=10", "-frames:v", "6",
                                          "file:" + dir / "even.gif"});
    // The filter drops the frame numbered 2, counting from 0, and passthrough keeps the other
    // timestamps, so the frame before the gap stays on screen for two periods. The limit of 6
    // applies to frames written, so this file also holds six.
    tooltest::RunFfmpegProgram(
        "ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=10",
                   "-frames:v", "6", "-vf", "select='not(eq(n\\,2))'", "-fps_mode", "passthrough",
                   "file:" + dir / "uneven.gif"});
    auto r = RunTool({"render", dir / "even.gif", "-o", dir / "even.mp4", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.ErrLines().empty()) << r.err;
    EXPECT_EQ(Probe(dir / "even.mp4", "avg_frame_rate"), "10/1");

    r = RunTool({"render", dir / "uneven.gif", "-o", dir / "uneven.mkv", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The most common delay, 10 hundredths, sets the rate: 100 / 10 = 10 fps. An average would
    // differ, since six frames over 0.7 s come to about 8.6 fps.
    EXPECT_EQ(Probe(dir / "uneven.mkv", "avg_frame_rate"), "10/1");
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_NE(r.ErrLines()[0].find("uneven.gif: its frames' delays are uneven (10 to 20 "
                                   "hundredths of a second); its rate is that of the most common, 10"),
              std::string::npos)
        << r.err;
}

}  // namespace
