// The program under bad input. Every case must give one error line naming
// the file, frame or key, the documented exit code (2 for arguments and
// inputs, 1 for the module and outputs), leave every input file as it was
// and leave no partial output under a final name: nothing at all when the
// problem can be seen before rendering, only complete frames otherwise.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <filesystem>
#include <cstdlib>
#include <functional>
#include <utility>

#include "tests/support/Requires.h"
#include "tests/vorlant/ToolTestSupport.h"
#include "tests/vorlant/VideoClips.h"
#include "vorlant/io/ChildProcess.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/io/OutputFiles.h"

namespace {

namespace fs = std::filesystem;
using tooltest::FramePath;
using tooltest::ScratchDir;

// Computes the checksum PNG chunks carry, one bit at a time with the lowest bit first. The
// register starts as all ones and is inverted at the end; both are part of the format, and without
// them readers would refuse the chunk.
std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    // The bytes are read as unsigned. A plain char of 0x80 or more could be sign-extended and
    // disturb the upper 24 bits of the register.
    for (const unsigned char c : bytes) {
        crc ^= c;
        // Subtracting the low bit from 0 gives a mask: all ones if the bit is 1, zero if it is 0.
        // The constant is therefore applied only when a 1 is shifted out, without a branch.
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its integers with the highest byte first. 100000 is 0x000186A0 and becomes the bytes
// 00 01 86 A0. The result is four bytes long whatever the value, zero bytes included.
std::string BigEndian(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The length counts the data alone, while the checksum covers the type and the data but not the
// length. With empty data, as for IEND, the length is 0 and the checksum is that of the type.
std::string Chunk(const std::string& type, const std::string& data) {
    return BigEndian(static_cast<std::uint32_t>(data.size())) + type + data +
           BigEndian(Crc32(type + data));
}

// A well-formed PNG header claiming width x height RGBA pixels, followed by
// a token amount of data: a reader that trusts it would allocate gigabytes.
std::string PngClaiming(std::uint32_t width, std::uint32_t height, char bits = 8) {
    // The 13 bytes of an IHDR: two sizes of four bytes, the bit depth, and four bytes for colour
    // type 6 (RGBA), compression, filter and interlace. bits is a char, so 16 is added as one byte
    // and not as two digits. The explicit length 4 keeps the zero bytes, which would otherwise end
    // the string.
    const std::string ihdr =
        BigEndian(width) + BigEndian(height) + bits + std::string("\x06\0\0\0", 4);
    // The checksums of all the chunks are right, so a reader cannot refuse the file for those and
    // has to judge the declared size itself.
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) +
           Chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + Chunk("IEND", "");
}

// The inputs every case starts from: a valid 5-frame sequence in dir/in.
constexpr int kFrames = 5;
// Writes frames 0 to 4, each 8x6 with 8 bits. Messages expected further down depend on these
// numbers, such as "the sequence is 8x6" and "'seq' frames 0-4".
void WriteInputs(const ScratchDir& dir) {
    tooltest::WriteRandomSequence(dir / "in", kFrames, 8, 6, 8, 1);
}

// The extra arguments come after the default ones, so a case can give a second -o, which takes the
// place of the first.
std::vector<std::string> RenderSeq(const ScratchDir& dir, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"render", dir / "in/frame_%04d.png", "-o",
                                     dir / "out/frame_%04d.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Keeps the first bytes of a file and drops the rest. A keep beyond the end changes nothing, as
// substr stops at the end of the text.
void Truncate(const std::string& path, std::size_t keep) {
    tooltest::WriteFile(path, tooltest::ReadFile(path).substr(0, keep));
}

// OpenImageIO picks the format from the extension of the path, so the name has to end in .jpg for
// the data to be JPEG.
void WriteJpeg(const std::string& path) {
    OIIO::ImageSpec spec(64, 48, 3, OIIO::TypeDesc::UINT8);
    std::vector<unsigned char> pixels(64 * 48 * 3);
    // The cast keeps the low eight bits, so the samples climb by 7 and wrap: sample 37 would be
    // 259 and is stored as 3.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
    auto out = OIIO::ImageOutput::create(path);
    out->open(path, spec);
    out->write_image(OIIO::TypeDesc::UINT8, pixels.data());
    out->close();
}

// An uncompressed 16x8 grey TIFF whose only strip declares 128 bytes and
// holds 64: the header is sound, the pixel data cut short.
std::string TiffWithShortStrip() {
    // Writes a number with its lowest byte first, the order the "II" at the start of the file
    // declares: le(8, 4) gives 08 00 00 00.
    auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
        return s;
    };
    // Pairs of tag and value, in the rising order of tags that TIFF requires. 16 columns by 8 rows
    // of one byte each make the 128 bytes declared under 279. The 0 under 273 only holds the place
    // of the data offset, which is filled in below.
    const std::uint16_t tags[][2] = {{256, 16}, {257, 8}, {258, 8}, {259, 1}, {262, 1},
                                     {273, 0},  {277, 1}, {278, 8}, {279, 128}};
    // The header says that the directory starts at byte 8, and the directory begins with its
    // number of entries. That 9 and the 9 in the next line both have to follow the length of tags.
    std::string tiff = "II*" + std::string(1, '\0') + le(8, 4) + le(9, 2);
    // The pixels come after the header (8 bytes), the entry count (2), nine entries of 12 bytes
    // (108) and the offset of the next directory (4), which puts them at byte 122.
    const std::uint32_t data = 8 + 2 + 9 * 12 + 4;
    for (const auto& t : tags) {
        const bool wide = t[0] == 273 || t[0] == 279;  // offsets and counts: LONG
        // An entry is 12 bytes: tag, type, a count of 1 and a value field of four bytes. A SHORT
        // fills only the first two bytes of that field, so two zero bytes follow; without them
        // every later entry would be out of place.
        tiff += le(t[0], 2) + le(wide ? 4 : 3, 2) + le(1, 4) +
                le(t[0] == 273 ? data : t[1], wide ? 4 : 2) + (wide ? "" : le(0, 2));
    }
    // The zero says that no other directory follows. After it come 64 bytes, half of what the
    // strip declares.
    return tiff + le(0, 4) + std::string(64, '\x55');
}

// The comp file is put beside the frames, because relative paths in it are taken from its own
// folder. There it is also part of the snapshot, so a run that changed it would fail. Callers rely
// on the order of the result: the output pattern is last, and the first three entries make a
// command without -o.
std::vector<std::string> RenderComp(const ScratchDir& dir, const std::string& json) {
    tooltest::WriteFile(dir / "in/comp.json", json);
    return {"render", "--comp", dir / "in/comp.json", "-o", dir / "out/frame_%04d.png"};
}

const std::string kLayer = R"({"name": "seq", "source": "frame_%04d.png"})";

// One way to go wrong and what has to come of it. Rows fill the fields by position or by name, and
// both ways follow the order of declaration, so a new field belongs at the end with a default
// value.
struct BadCase {
    const char* name;
    // Runs after WriteInputs, so it can damage, replace or add to the valid sequence. Whatever it
    // leaves behind counts as the state the program must not change.
    std::function<std::vector<std::string>(const ScratchDir&)> setup;  // returns the arguments
    int status;
    const char* message;         // part of the one error line
    bool after_frames = false;   // met while rendering: complete earlier frames may stay
    std::vector<std::string> env = {};  // "{dir}" stands for the scratch folder, "{PATH}" for PATH
    unsigned long long file_size_limit = 0;  // RLIMIT_FSIZE for the run, in bytes
    bool needs_ffmpeg = false;
};

// Each row runs in a scratch folder of its own, so rows depend neither on one another nor on their
// order.
const BadCase kCases[] = {
    // Outputs that fail while they are written: nothing but complete files
    // under final names, an existing file replaced only by a complete one.
    {.name = "PNG past the file-size limit", .setup = [](const ScratchDir& d) { return RenderSeq(d); },
     .status = 1, .message = ".png: cannot write: File too large", .file_size_limit = 100},
    {.name = "overwrite that cannot be written keeps the old frames",
     .setup = [](const ScratchDir& d) {
         // Two of the five frames exist beforehand. after_frames stays false, so the output folder
         // has to hold exactly these two files, byte for byte, after the failed run. The size
         // limit applies to the run alone and does not hinder this setup.
         tooltest::WriteRandomSequence(d / "out", 2, 8, 6, 8, 99);
         return RenderSeq(d, {"--overwrite"});
     },
     .status = 1, .message = ".png: cannot write: File too large", .file_size_limit = 100},
    {.name = "video past the file-size limit",
     .setup = [](const ScratchDir& d) { return RenderSeq(d, {"-o", d / "out/clip.mkv"}); },
     .status = 1, .message = "clip.mkv: cannot write: File too large", .file_size_limit = 100},
    // Encoders or disks that lose data while reporting success, injected
    // into the writer: the check of the finished file must catch them.
    {.name = "encoder that writes nothing",
     .setup = [](const ScratchDir& d) { return RenderSeq(d, {"-o", d / "out/clip.mkv"}); },
     .status = 1, .message = "clip.mkv: the encoder wrote nothing",
     .env = {"VORLANT_TEST_VIDEO_FAULT=empty"}},
    {.name = "image encoder whose writes fail part-way",
     .setup = [](const ScratchDir& d) { return RenderSeq(d); },
     .status = 1, .message = ".png: cannot encode",
     .env = {"VORLANT_TEST_IMAGE_FAULT=write-fails-after=40"}},
    {.name = "TIFF encoder whose writes fail part-way",
     .setup = [](const ScratchDir& d) { return RenderSeq(d, {"-o", d / "out/frame_%04d.tif"}); },
     .status = 1, .message = ".tif: cannot encode",
     .env = {"VORLANT_TEST_IMAGE_FAULT=write-fails-after=40"}},
    {.name = "encoder that writes fewer frames than sent",
     .setup = [](const ScratchDir& d) { return RenderSeq(d, {"-o", d / "out/clip.mkv"}); },
     .status = 1, .message = "clip.mkv: the video written holds 2 frames of the 5 sent",
     .env = {"VORLANT_TEST_VIDEO_FAULT=keep-frames=2"}},
    {.name = "comp file as the output",
     .setup = [](const ScratchDir& d) {
         // The JSON is saved under a video's name so that the same path can serve as the comp file
         // and as a video output. With --overwrite given, the mere existence of the file cannot be
         // the reason for the refusal.
         tooltest::WriteFile(d / "in/c.mkv", R"({"width": 8, "height": 6, "layers": [)" + kLayer + "]}");
         return std::vector<std::string>{"render", "--comp", d / "in/c.mkv", "-o", d / "in/c.mkv",
                                         "--overwrite"};
     },
     .status = 2, .message = "c.mkv: is the comp file, an input"},
    {.name = "output name longer than the file system takes",
     .setup = [](const ScratchDir& d) {
         // 247 letters, an underscore, four digits and ".png" make 247 + 1 + 4 + 4 = 256 bytes,
         // one more than the 255 that common file systems take. The length counts after the frame
         // number is filled in.
         return RenderSeq(d, {"-o", d / ("out/" + std::string(247, 'n') + "_%04d.png")});
     },
     .status = 2, .message = "the file name is 256 bytes long"},

    // Damaged and unsuitable images.
    {"truncated PNG header",
     [](const ScratchDir& d) { Truncate(FramePath(d / "in", 2), 40); return RenderSeq(d); }, 2,
     "frame_0002.png: not a readable image"},
    {"truncated PNG data",
     [](const ScratchDir& d) {
         const std::string path = FramePath(d / "in", 3);
         // The closing IEND chunk is 12 bytes long, so a cut of 30 reaches into what comes before
         // it. The header stays whole: the damage shows only when the pixels are read, and frames
         // finished earlier may remain.
         Truncate(path, tooltest::ReadFile(path).size() - 30);
         return RenderSeq(d);
     },
     2, "frame_0003.png", true},
    {"corrupt PNG data",
     [](const ScratchDir& d) {
         const std::string path = FramePath(d / "in", 1);
         std::string bytes = tooltest::ReadFile(path);
         const std::size_t idat = bytes.find("IDAT");
         // The four letters of the type and the two bytes of the zlib header are left alone; the
         // eight bytes after them are inverted. The chunk's checksum is not renewed and no longer
         // fits.
         for (std::size_t i = idat + 6; i < idat + 14; ++i) bytes[i] = static_cast<char>(~bytes[i]);
         tooltest::WriteFile(path, bytes);
         return RenderSeq(d);
     },
     2, "frame_0001.png", true},
    {"truncated TIFF",
     [](const ScratchDir& d) {
         // The TIFF frames lie beside the PNG frames of WriteInputs, which the .tif pattern does
         // not match.
         tooltest::WriteRandomSequence(d / "in", 3, 8, 6, 16, 5, "tif");
         const std::string path = FramePath(d / "in", 1, "tif");
         Truncate(path, tooltest::ReadFile(path).size() * 2 / 3);
         return std::vector<std::string>{"render", d / "in/frame_%04d.tif", "-o",
                                         d / "out/frame_%04d.tif"};
     },
     2, "frame_0001.tif", true},
    {"corrupt TIFF directory",
     [](const ScratchDir& d) {
         tooltest::WriteRandomSequence(d / "in", 3, 8, 6, 8, 5, "tif");
         const std::string path = FramePath(d / "in", 2, "tif");
         std::string bytes = tooltest::ReadFile(path);
         // Bytes 4 to 7 of a TIFF hold the offset of its first directory. In either byte order the
         // new value lies far past the end, so the file cannot even be opened as an image, and the
         // refusal comes before any frame is rendered.
         bytes.replace(4, 4, std::string("\xf0\xff\xff\x7f", 4));  // first directory far away
         tooltest::WriteFile(path, bytes);
         return std::vector<std::string>{"render", d / "in/frame_%04d.tif", "-o",
                                         d / "out/frame_%04d.tif"};
     },
     2, "frame_0002.tif: not a readable image"},
    {"truncated JPEG",
     [](const ScratchDir& d) {
         WriteJpeg(d / "in/photo.jpg");
         // Half of the file still holds the JPEG header, so the picture opens with its right size
         // and the error is about the image data.
         Truncate(d / "in/photo.jpg", tooltest::ReadFile(d / "in/photo.jpg").size() / 2);
         return std::vector<std::string>{"render", d / "in/photo.jpg", "-o", d / "out/f_%04d.png"};
     },
     2, "photo.jpg: damaged image data: JPEG error: Premature end of JPEG file"},
    {"TIFF strip shorter than declared",
     [](const ScratchDir& d) {
         tooltest::WriteFile(d / "in/short.tif", TiffWithShortStrip());
         return std::vector<std::string>{"render", d / "in/short.tif", "-o", d / "out/f_%04d.png"};
     },
     2, "short.tif: damaged image data: "},
    {"tiny PNGs declaring 16384x16384 at 16 bits",
     [](const ScratchDir& d) {
         // Replaces the five frames and adds eleven more. At four channels of two bytes, one such
         // picture would take 16384 x 16384 x 8 bytes, or 2 GiB. With four threads and sixteen bad
         // files, still only one error may appear, and it has to name frame 0.
         for (int k = 0; k < 16; ++k) {
             tooltest::WriteFile(FramePath(d / "in", k), PngClaiming(16384, 16384, 16));
         }
         return RenderSeq(d, {"--threads", "4"});
     },
     2, "frame_0000.png: damaged image data: 16384x16384 pixels of 16 bits cannot fit"},
    {"text file named .png",
     [](const ScratchDir& d) {
         tooltest::WriteFile(FramePath(d / "in", 1), "this is not a picture\n");
         return RenderSeq(d);
     },
     2, "frame_0001.png: not a readable image"},
    {"JPEG data in a file named .png",
     [](const ScratchDir& d) {
         // Only the reader the extension names may look at a file.
         WriteJpeg(d / "photo.jpg");
         // The picture is first written as .jpg, since the extension picks the writer, and then
         // moved over frame 3. It is made outside the input folder, so no additional file is left
         // there.
         fs::rename(d / "photo.jpg", FramePath(d / "in", 3));
         return RenderSeq(d);
     },
     2, "frame_0003.png: not a readable image"},
    {"zero-byte file",
     [](const ScratchDir& d) { tooltest::WriteFile(FramePath(d / "in", 4), ""); return RenderSeq(d); },
     2, "frame_0004.png: empty file"},
    {"mismatched sizes in a sequence",
     [](const ScratchDir& d) {
         // One column wider than the others. after_frames is not set, so the sizes have to be
         // compared before frames 0 and 1 are written.
         tooltest::WriteImageFile(FramePath(d / "in", 2), tooltest::RandomImage(9, 6, 8, 3));
         return RenderSeq(d);
     },
     2, "frame_0002.png: frame 2 is 9x6, the sequence is 8x6"},
    {"huge declared dimensions",
     [](const ScratchDir& d) {
         // This is 10,000,000,000 pixels, more than 32 bits can count. A product taken in 32 bits
         // would wrap to 1,410,065,408.
         tooltest::WriteFile(d / "in/huge.png", PngClaiming(100000, 100000));
         return std::vector<std::string>{"render", d / "in/huge.png", "-o", d / "out/f_%04d.png"};
     },
     2, "huge.png: image size 100000x100000 is beyond the limit"},
    {"more pixels than the limit",
     [](const ScratchDir& d) {
         // Here the product, 900,000,000 pixels, does fit in 32 bits, so the refusal has to come
         // from the limit itself.
         tooltest::WriteFile(d / "in/big.png", PngClaiming(30000, 30000));
         return std::vector<std::string>{"render", d / "in/big.png", "-o", d / "out/f_%04d.png"};
     },
     2, "big.png: image size 30000x30000 is beyond the limit"},
    {"32-bit integer pixels",
     [](const ScratchDir& d) {
         const std::string path = d / "in/wide.tif";
         OIIO::ImageSpec spec(4, 4, 4, OIIO::TypeDesc::UINT32);
         // 4 x 4 pixels of four channels make 64 values.
         const std::vector<std::uint32_t> pixels(64, 1u << 31);
         auto out = OIIO::ImageOutput::create(path);
         out->open(path, spec);
         out->write_image(OIIO::TypeDesc::UINT32, pixels.data());
         out->close();
         return std::vector<std::string>{"render", path, "-o", d / "out/f_%04d.png"};
     },
     2, "wide.tif: unsupported pixel format 'uint'"},

    // Missing and too short sources.
    {"no files match the pattern",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"render", d / "in/shot_%04d.png", "-o", d / "out/f_%04d.png"};
     },
     2, "shot_%04d.png: no files match this pattern"},
    {"missing still image",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"render", d / "in/none.png", "-o", d / "out/f_%04d.png"};
     },
     2, "none.png: no such file"},
    {"gap in a sequence",
     [](const ScratchDir& d) { fs::remove(FramePath(d / "in", 2)); return RenderSeq(d); }, 2,
     "frame_0002.png is missing from the sequence"},
    {"frames beyond the end",
     [](const ScratchDir& d) { return RenderSeq(d, {"--frames", "3-9"}); }, 2,
     "frame 9 is beyond the end (the sequence has 5 frames"},
    {"text file named .mp4",
     [](const ScratchDir& d) {
         tooltest::WriteFile(d / "in/clip.mp4", "not a video\n");
         return std::vector<std::string>{"render", d / "in/clip.mp4", "-o", d / "out/f_%04d.png"};
     },
     2, "clip.mp4: not a readable video"},
    // A list that names a real clip, saved under a video's name: read as
    // what its name says, it is no video, and the clip it names is never
    // opened (that would render the clip's frames and succeed).
    {"concatenation list saved as clip.mp4",
     [](const ScratchDir& d) {
         tooltest::MakeH264Clip(d / "in/real.mp4", 6, false);
         tooltest::WriteFile(d / "in/clip.mp4", "ffconcat version 1.0\nfile 'real.mp4'\n");
         return std::vector<std::string>{"render", d / "in/clip.mp4", "-o", d / "out/f_%04d.png"};
     },
     2, "clip.mp4: not a readable video", false, {}, 0, true},
    {"playlist saved as clip.mp4",
     [](const ScratchDir& d) {
         // The same trap with a streaming playlist: the segment it names is a working clip in the
         // same folder.
         tooltest::MakeH264Clip(d / "in/real.mp4", 6, false);
         tooltest::WriteFile(d / "in/clip.mp4",
                             "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nreal.mp4\n"
                             "#EXT-X-ENDLIST\n");
         return std::vector<std::string>{"render", d / "in/clip.mp4", "-o", d / "out/f_%04d.png"};
     },
     2, "clip.mp4: not a readable video", false, {}, 0, true},
    {"video damaged mid-stream",
     [](const ScratchDir& d) {
         // A run of garbage through one frame's data, a third into the clip.
         tooltest::MakeH264Clip(d / "in/clip.mp4", 48, false);
         std::string bytes = tooltest::ReadFile(d / "in/clip.mp4");
         const std::size_t mdat = bytes.find("mdat");
         // A place one third of the way from the mdat box, which holds the coded frames, to the
         // end of the file. The description of the stream stays readable, so the fault is met
         // while decoding, after frames may have been written.
         const std::size_t at = mdat + (bytes.size() - mdat) / 3;
         // XOR with a value other than zero changes every byte for certain, while writing one
         // fixed value could leave some bytes as they were.
         for (std::size_t i = at; i < at + 600; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
         tooltest::WriteFile(d / "in/clip.mp4", bytes);
         return std::vector<std::string>{"render", d / "in/clip.mp4", "-o", d / "out/f_%04d.png"};
     },
     2, "the video cannot be decoded (ffmpeg: h264: ", true},
    {"video that is not one, without ffmpeg in PATH",
     [](const ScratchDir& d) {
         // With PATH pointing nowhere, ffmpeg cannot be found. The error still has to be about the
         // file, not about the absent program.
         tooltest::WriteFile(d / "in/clip.mkv", "any");
         return std::vector<std::string>{"render", d / "in/clip.mkv", "-o", d / "out/f_%04d.png"};
     },
     2, "clip.mkv: not a readable video", false, {"PATH=/nonexistent-vorlant-test"}},

    // Comp files.
    {"comp file that is not JSON",
     [](const ScratchDir& d) { return RenderComp(d, "{\"width\": 8,\n\"height\" 6}"); }, 2,
     "comp.json: not valid JSON: parse error at line 2"},
    {"comp file with a wrongly typed size",
     [](const ScratchDir& d) {
         return RenderComp(d, R"({"width": "8", "height": 6, "layers": [)" + kLayer + "]}");
     },
     2, "comp.json: width: expected an integer, got string"},
    {"comp file with an unknown effect key",
     [](const ScratchDir& d) {
         return RenderComp(d, R"({"width": 8, "height": 6, "layers": [{"name": "seq",
             "source": "frame_%04d.png", "effect": {"transfer": "screen", "amount": 50}}]})");
     },
     2, "comp.json: layers[0].effect.amount: unknown key"},
    {"comp file with a wrongly typed Transfer",
     [](const ScratchDir& d) {
         return RenderComp(d, R"({"width": 8, "height": 6, "layers": [{"name": "seq",
             "source": "frame_%04d.png", "effect": {"transfer": {"mode": 4}}}]})");
     },
     2, "comp.json: layers[0].effect.transfer: expected a Transfer name or number, got object"},
    {"comp file with a missing source",
     [](const ScratchDir& d) {
         // The first layer is sound and the second names a file that does not exist, so the
         // message has to say which layer is meant.
         return RenderComp(d, R"({"width": 8, "height": 6, "layers": [)" + kLayer +
                                  R"(, {"name": "logo", "source": "logo.png"}]})");
     },
     2, "layer 'logo': "},
    {"comp file asking beyond a source's end",
     [](const ScratchDir& d) {
         // Frames 0 to 5 are six frames, while the sequence ends at frame 4.
         return RenderComp(d, R"({"width": 8, "height": 6, "frames": {"first": 0, "last": 5},
             "layers": [)" + kLayer + "]}");
     },
     2, "layer 'seq': "},
    {"missing comp file",
     [](const ScratchDir& d) {
         return std::vector<std::string>{"render", "--comp", d / "in/none.json", "-o",
                                         d / "out/f_%04d.png"};
     },
     2, "none.json: no such file"},
    {"comp file nested deeper than the limit",
     [](const ScratchDir& d) {
         // 50000 arrays inside one another. A reader that called itself for each level could run
         // out of stack, so the depth has to be limited. The message begins with the path down to
         // the place.
         return RenderComp(d, R"({"width": )" + std::string(50000, '[') + std::string(50000, ']') +
                                  R"(, "height": 6, "layers": [)" + kLayer + "]}");
     },
     2, "comp.json: width[0][0][0]"},
    {"comp file with a number out of range",
     [](const ScratchDir& d) {
         // The largest double is about 1.8e308, so 1e400 has no finite value.
         return RenderComp(d, R"({"width": 8, "height": 1e400, "layers": [)" + kLayer + "]}");
     },
     2, "comp.json: height: number 1e400 is out of range"},
    {"comp size beyond the pixel limit",
     [](const ScratchDir& d) {
         return RenderComp(d, R"({"width": 30000, "height": 30000, "layers": [)" + kLayer + "]}");
     },
     2, "comp.json: width and height: 30000x30000 is beyond the limit"},
    {"comp file with NUL in a path",
     [](const ScratchDir& d) {
         return RenderComp(d, R"({"width": 8, "height": 6, "output": "x\u0000/f_%04d.png", "layers": [)" +
                                  kLayer + "]}");
     },
     2, "comp.json: output: contains a NUL character"},
    {"comp file with terminal controls in a name",
     [](const ScratchDir& d) {
         return RenderComp(d, R"({"width": 8, "height": 6, "layers": [)" + kLayer +
                                  R"(, {"name": "a\u001b[2J\u0007\u009b\u202e", "source": "x\u2066.png"}]})");
     },
     2, "layer 'a\\x1b[2J\\x07\\u009b\\u202e': "},
    {"comp file that is a FIFO",
     [](const ScratchDir& d) {
         // Opening a FIFO for reading normally waits until something opens it for writing, which
         // never happens here. The kind of file has to be checked first, or the run would hang.
         mkfifo((d / "in/pipe.json").c_str(), 0600);
         return std::vector<std::string>{"render", "--comp", d / "in/pipe.json", "-o",
                                         d / "out/f_%04d.png"};
     },
     2, "pipe.json: is a named pipe (FIFO), not a regular file"},

    // Outputs.
    {"output folder under a regular file",
     [](const ScratchDir& d) {
         tooltest::WriteFile(d / "in/blocker", "a file, not a folder");
         return RenderSeq(d, {"-o", d / "in/blocker/out/frame_%04d.png"});
     },
     1, "cannot create the output folder"},
    {"output equal to the input",
     [](const ScratchDir& d) { return RenderSeq(d, {"-o", d / "in/frame_%04d.png", "--overwrite"}); },
     2, "frame_0000.png: is also an input"},
    {"output reaching the input through a link",
     [](const ScratchDir& d) {
         // The two paths differ as text but lead to the same files, so a comparison of names alone
         // would let the inputs be overwritten.
         fs::create_directory_symlink(d / "in", d / "link");
         return RenderSeq(d, {"-o", d / "link/frame_%04d.png", "--overwrite"});
     },
     2, "is also an input"},
    {"output still equal to a comp layer's input",
     [](const ScratchDir& d) {
         auto args = RenderComp(d, R"({"width": 8, "height": 6, "layers": [)" + kLayer + "]}");
         args.back() = d / "in/frame_%04d.png";
         return args;
     },
     2, "is also an input"},
    // Frames of the layer's own sequence that this render does not read
    // are inputs all the same.
    {"output over a later layer's unread frames",
     [](const ScratchDir& d) {
         // With start 3, file 0 of the layer appears at comp frame 3. Frames 3 and 4 therefore
         // read files 0 and 1, while the output would replace files 3 and 4.
         auto args = RenderComp(d, R"({"width": 8, "height": 6, "frames": {"first": 3, "last": 4},
             "output": "frame_%04d.png",
             "layers": [{"name": "seq", "source": "frame_%04d.png", "start": 3}]})");
         // Drops -o and its pattern and keeps the command, --comp and the path, so the "output"
         // key decides. Its relative pattern lands in the input folder.
         args.resize(3);  // the comp's own output
         args.push_back("--overwrite");
         return args;
     },
     2, "frame_0003.png: is also an input"},
    {"output over an earlier layer's unread frames",
     [](const ScratchDir& d) {
         // The reverse: with start -3, comp frames 0 and 1 show files 3 and 4, while the output
         // would replace files 0 and 1.
         auto args = RenderComp(d, R"({"width": 8, "height": 6, "frames": {"first": 0, "last": 1},
             "output": "frame_%04d.png",
             "layers": [{"name": "seq", "source": "frame_%04d.png", "start": -3}]})");
         args.resize(3);  // the comp's own output
         args.push_back("--overwrite");
         return args;
     },
     2, "frame_0000.png: is also an input"},
    {"output equal to the input, one frame of it",
     [](const ScratchDir& d) {
         return RenderSeq(d, {"-o", d / "in/frame_%04d.png", "--frames", "4-4", "--no-preroll",
                              "--overwrite"});
     },
     2, "frame_0004.png: is also an input"},
    {"output that exists",
     [](const ScratchDir& d) {
         fs::create_directories(d / "out");
         // The content is no image. The check for complete pictures at the end of the test passes
         // over it because its bytes have not changed.
         tooltest::WriteFile(d / "out/frame_0003.png", "keep me");
         return RenderSeq(d);
     },
     2, "frame_0003.png: exists; give --overwrite"},
    {"output format that cannot be written",
     [](const ScratchDir& d) { return RenderSeq(d, {"-o", d / "out/frame_%04d.jpg"}); }, 2,
     "image sequences are written as .png, .tif, .tiff or .exr"},
    {"one image for several frames",
     [](const ScratchDir& d) { return RenderSeq(d, {"-o", d / "out/frame.png"}); }, 2,
     "frame.png': one image holds one frame, not frames"},

    // The module and the command line.
    {"missing module file",
     [](const ScratchDir& d) { return RenderSeq(d, {"--module", d / "in/NoSuch.so"}); }, 1,
     "NoSuch.so"},
    {"module file that is not a module",
     [](const ScratchDir& d) {
         tooltest::WriteFile(d / "in/Fake.so", "not a shared library");
         return RenderSeq(d, {"--module", d / "in/Fake.so"});
     },
     1, "Fake.so"},
    {"unknown option",
     [](const ScratchDir& d) { return RenderSeq(d, {"--speed", "2"}); }, 2,
     "unknown option '--speed'"},
    {"separator as a Transfer mode",
     [](const ScratchDir& d) { return RenderSeq(d, {"--transfer", "15"}); }, 2,
     "--transfer '15': not a Transfer mode"},
    {"frame range before the sequence's first file",
     [](const ScratchDir& d) {
         // The sequence consists of the single file 1001, so a range from 0 asks for frames before
         // its start.
         tooltest::WriteImageFile(d / "in/shot.1001.png", tooltest::RandomImage(8, 6, 8, 2));
         return std::vector<std::string>{"render", d / "in/shot.%04d.png", "-o",
                                         d / "out/f_%04d.png", "--frames", "0-1001"};
     },
     2, "--frames 0-1001: the first frame is 1001 (where the trail starts)"},
    {"frame range past the comp file's last frame",
     [](const ScratchDir& d) {
         // The source does have a frame 4, but the comp ends at 3, and the comp's range is the one
         // that counts.
         auto args = RenderComp(d, R"({"width": 8, "height": 6, "frames": {"last": 3},
                                       "layers": [)" + kLayer + "]}");
         args.insert(args.end(), {"--frames", "2-4"});
         return args;
     },
     2, "--frames 2-4: the composition ends at frame 3"},
    {"layers without a common frame",
     [](const ScratchDir& d) {
         // One frame, at 100, against a sequence that ends at 4: the layers never overlap.
         tooltest::WriteImageFile(d / "in/late.0100.png", tooltest::RandomImage(8, 6, 8, 3));
         return RenderComp(d, R"({"width": 8, "height": 6, "layers": [)" + kLayer +
                                  R"(, {"name": "late", "source": "late.%04d.png"}]})");
     },
     2, "no frame from 100 on is in every layer ('seq' frames 0-4, 'late' frame 100)"},
    {"frame range without its end",
     [](const ScratchDir& d) { return RenderSeq(d, {"--frames", "3-"}); }, 2,
     "--frames '3-': the last frame is missing"},
};

// GoogleTest finds this overload by the type of its argument and shows the name of the case;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public ::testing::TestWithParam<BadCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    // Test names may hold only letters, digits and underscores, and have to be unique. "PNG past
    // the file-size limit" becomes PNG_past_the_file_size_limit. Two cases that differ only in
    // punctuation would collide.
    for (const char c : std::string(info.param.name)) name += std::isalnum(c) ? c : '_';
    return name;
});

TEST_P(BadInput, OneErrorLineTheDocumentedCodeNoChangedInputsNoPartialOutput) {
    const BadCase& c = GetParam();
    VORLANT_REQUIRE(!c.needs_ffmpeg || vorlant::FindProgram("ffmpeg"), "ffmpeg not installed");
    ScratchDir dir;
    WriteInputs(dir);
    const std::vector<std::string> args = c.setup(dir);
    // Taken after setup, because setup often damages the inputs itself. An earlier snapshot would
    // blame the program for that.
    const auto before = tooltest::Snapshot(dir / "in");
    // Some cases make the output folder themselves; they are exempt from the check that a refused
    // input creates none.
    const bool had_out = fs::exists(dir / "out");
    const auto outputs_before = tooltest::Snapshot(dir / "out");
    // A copy, since the case is constant and the placeholders are filled in for this run only.
    std::vector<std::string> env = c.env;
    for (std::string& entry : env) {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{dir}", dir.path()},
                                         {"{PATH}", std::getenv("PATH") ? std::getenv("PATH") : ""}}) {
            // Replaces the first occurrence of each placeholder in an entry, not later ones.
            if (const auto at = entry.find(key); at != std::string::npos) entry.replace(at, key.size(), value);
        }
    }

    tooltest::RunLimits limits;
    limits.file_size_limit = c.file_size_limit;
    const tooltest::RunResult r = tooltest::RunLimited(args, limits, env);

    EXPECT_EQ(r.status, c.status) << r.err;
    const auto lines = r.ErrLines();
    // Stops the test if the count is wrong, as the lines below read lines[0]. A message broken
    // over two lines or an additional warning fails here.
    ASSERT_EQ(lines.size(), 1u) << "stderr:\n" << r.err;
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(lines[0].rfind("vorlant: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.message), std::string::npos)
        << "expected \"" << c.message << "\" in: " << lines[0];
    // Looks at the whole of stderr byte by byte. As unsigned values, the bytes of UTF-8 text are
    // 0x80 or more and pass; as signed ones they could be negative and fail.
    for (const unsigned char ch : r.err) {
        EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch != 0x7F)) << "control character in: " << lines[0];
    }
    EXPECT_TRUE(r.out.empty()) << r.out;

    EXPECT_EQ(tooltest::Snapshot(dir / "in"), before) << "an input file changed";
    std::error_code ec;
    // Walks the entire scratch folder and not just the output folder, since a temporary file could
    // be left beside an input too. Errors go to ec, so a folder that cannot be read ends the walk
    // without an exception.
    for (auto it = fs::recursive_directory_iterator(dir.path(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        EXPECT_FALSE(vorlant::IsTempFileName(it->path().filename().string())) << it->path();
    }
    // Files that were there before stay as they were ("output that exists").
    const auto outputs = tooltest::Snapshot(dir / "out");
    if (!c.after_frames) {
        // Exit code 2 means that the request was refused before anything was made. With exit code
        // 1 the folder may already exist, since the failure can come while writing into it.
        if (c.status == 2 && !had_out) {
            EXPECT_FALSE(fs::exists(dir / "out")) << "output folder made for a refused input";
        }
        EXPECT_EQ(outputs, outputs_before) << "the output changed although nothing could be written";
    }
    for (const auto& [name, bytes] : outputs) {
        // Only new or changed files have to be complete pictures. Where after_frames is false the
        // folder has already been compared as a whole, so this loop matters for the cases that
        // fail during rendering.
        if (outputs_before.count(name) && outputs_before.at(name) == bytes) continue;
        EXPECT_NO_THROW(vorlant::ReadImage(dir / ("out/" + name))) << name << " is not complete";
    }
}

// Output folders whose permissions forbid what a render needs. As root the
// program runs as nobody, so that the permission bits apply.
TEST(BadInput, OutputFolderWithoutWriteOrListPermission) {
    struct Mode {
        fs::perms perms;
        const char* message;
    };
    // Owner, group and others get the same rights, so it does not matter which of the three
    // applies to the user the program runs as. This set allows listing and entering the folder but
    // not creating files in it.
    const fs::perms rx = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    // The opposite: files could be created, but the names already there cannot be listed.
    const fs::perms wx = fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_write |
                         fs::perms::group_exec | fs::perms::others_write | fs::perms::others_exec;
    for (const Mode& mode : {Mode{rx, "out: cannot write in the output folder: Permission denied"},
                             Mode{wx, "out: cannot list the output folder: Permission denied"}}) {
        ScratchDir dir;
        const std::string program = tooltest::ReachableProgram(dir.path());
        WriteInputs(dir);
        fs::create_directories(dir / "out");
        // Set last, once the folder and the inputs exist. Both cases end with exit code 1, as the
        // fault lies with the output.
        fs::permissions(dir / "out", mode.perms);
        tooltest::RunLimits limits;
        limits.unprivileged = true;
        limits.program = program;
        // The environment names the module and the image library in dir/bin, so that the
        // unprivileged run loads both from the scratch folder.
        const auto r = tooltest::RunLimited(RenderSeq(dir), limits,
                                            {"VORLANT_MODULE=" + dir / "bin/Vorlant.so",
                                             "VORLANT_IMAGE_IO=" + dir / "bin/vorlant-image-io.so"});
        EXPECT_EQ(r.status, 1) << r.err;
        ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
        EXPECT_NE(r.ErrLines()[0].find(mode.message), std::string::npos) << r.ErrLines()[0];
        // The rights have to come back before the folder is listed: without read permission the
        // listing would fail for an ordinary user, and without write permission the cleanup of its
        // contents could.
        fs::permissions(dir / "out", fs::perms::owner_all);
        EXPECT_TRUE(tooltest::FilesIn(dir / "out").empty());
    }
}

}  // namespace
