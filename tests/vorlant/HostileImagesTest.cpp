// Images made to hurt the reader: damaged deflate strips that a reader
// could pass off as black rows, and small files declaring huge pictures or
// thousands of scans. Each is refused with one error line naming the file
// and exit 2, before the pixels it declares are allocated, and every input
// stays as it was. The files are made here, a few kilobytes each.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <OpenImageIO/imageio.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/vorlant/ToolTestSupport.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/io/OutputFiles.h"
#include "vorlant/run/Errors.h"
#include "vorlant/run/Interrupt.h"

namespace {

namespace fs = std::filesystem;
using tooltest::ScratchDir;

std::string Le(std::uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

std::uint32_t ReadLe(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// A little-endian TIFF of one directory: width x height, samples of bits,
// the given compression and photometric codes, its strips as given.
std::string Tiff(std::uint32_t width, std::uint32_t height, int samples, int bits, int compression,
                 int photometric, std::uint32_t rows_per_strip, const std::vector<std::string>& strips) {
    struct Entry {
        int tag;
        int type;  // 3 SHORT, 4 LONG
        std::vector<std::uint32_t> values;
    };
    std::string data;
    std::vector<std::uint32_t> offsets, counts;
    for (const std::string& strip : strips) {
        offsets.push_back(static_cast<std::uint32_t>(8 + data.size()));
        counts.push_back(static_cast<std::uint32_t>(strip.size()));
        data += strip;
    }
    if (data.size() % 2) data += '\0';
    const std::vector<Entry> entries = {
        {256, 4, {width}},
        {257, 4, {height}},
        {258, 3, std::vector<std::uint32_t>(static_cast<std::size_t>(samples), static_cast<std::uint32_t>(bits))},
        {259, 3, {static_cast<std::uint32_t>(compression)}},
        {262, 3, {static_cast<std::uint32_t>(photometric)}},
        {273, 4, offsets},
        {277, 3, {static_cast<std::uint32_t>(samples)}},
        {278, 4, {rows_per_strip}},
        {279, 4, counts},
    };
    const std::size_t ifd = 8 + data.size();
    std::size_t extra_at = ifd + 2 + 12 * entries.size() + 4;
    std::string directory = Le(entries.size(), 2), extra;
    for (const Entry& e : entries) {
        const int size = e.type == 3 ? 2 : 4;
        std::string values;
        for (const std::uint32_t v : e.values) values += Le(v, size);
        directory += Le(static_cast<std::uint64_t>(e.tag), 2) + Le(static_cast<std::uint64_t>(e.type), 2) +
                     Le(e.values.size(), 4);
        if (values.size() <= 4) {
            directory += values + std::string(4 - values.size(), '\0');
        } else {
            directory += Le(extra_at + extra.size(), 4);
            extra += values;
        }
    }
    return "II*" + std::string(1, '\0') + Le(ifd, 4) + data + directory + Le(0, 4) + extra;
}

// Where a TIFF's strips are (the first directory of a little-endian file):
// each strip's offset, and where its byte count is stored in the file.
struct Strip {
    std::uint32_t offset;
    std::uint32_t size;
    std::size_t size_at;
    int size_bytes;
};

std::vector<Strip> StripsOf(const std::string& tiff) {
    const std::size_t ifd = ReadLe(tiff, 4, 4);
    const std::size_t n = ReadLe(tiff, ifd, 2);
    std::vector<std::size_t> offsets_at, sizes_at;
    int offset_bytes = 4, size_bytes = 4;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        const std::uint32_t tag = ReadLe(tiff, e, 2), type = ReadLe(tiff, e + 2, 2),
                            count = ReadLe(tiff, e + 4, 4);
        if (tag != 273 && tag != 279) continue;
        const int bytes = type == 3 ? 2 : 4;
        const std::size_t at = count * static_cast<std::uint32_t>(bytes) <= 4 ? e + 8 : ReadLe(tiff, e + 8, 4);
        auto& list = tag == 273 ? offsets_at : sizes_at;
        (tag == 273 ? offset_bytes : size_bytes) = bytes;
        for (std::uint32_t k = 0; k < count; ++k) list.push_back(at + k * static_cast<std::uint32_t>(bytes));
    }
    std::vector<Strip> strips;
    for (std::size_t k = 0; k < offsets_at.size() && k < sizes_at.size(); ++k) {
        strips.push_back({ReadLe(tiff, offsets_at[k], offset_bytes), ReadLe(tiff, sizes_at[k], size_bytes),
                          sizes_at[k], size_bytes});
    }
    return strips;
}

// A TIFF the program writes itself (deflate, 32 rows a strip), with strip 1
// changed by damage.
std::string OwnTiff(const ScratchDir& dir, int bits, const std::function<void(std::string&, const Strip&)>& damage) {
    const std::string path = dir / "in/own.tif";
    tooltest::WriteImageFile(path, tooltest::RandomImage(40, 100, bits, 3));
    std::string bytes = tooltest::ReadFile(path);
    const std::vector<Strip> strips = StripsOf(bytes);
    EXPECT_GE(strips.size(), 3u) << "the writer's strips changed; the damage below needs three";
    if (strips.size() >= 3) damage(bytes, strips[1]);
    tooltest::WriteFile(path, bytes);
    return path;
}

// A zlib stream of nothing: a valid header and an empty final block.
const std::string kEmptyZlib("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
// A zlib stream of 128 zero bytes, stored: 8 rows of 16 grey pixels.
const std::string kZeroRows = std::string("\x78\x01\x01\x80\x00\x7f\xff", 7) + std::string(128, '\0') +
                              std::string("\x00\x80\x00\x01", 4);

// A progressive JPEG of one grey component, width x height, whose scans
// are all empty: the file is a few bytes a scan, and comment bytes.
std::string ProgressiveJpeg(int width, int height, int scans, std::size_t comment = 0, char frame = '\xC2') {
    const auto be = [](int v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
    std::string jpeg("\xFF\xD8", 2);
    jpeg += std::string("\xFF\xDB", 2) + be(67) + std::string(1, '\0') + std::string(64, '\x01');
    jpeg += std::string(1, '\xFF') + frame + be(11) + "\x08" + be(height) + be(width) +
            std::string("\x01\x01\x11\x00", 4);
    std::string counts(16, '\0');
    counts[0] = 1;  // one code of one bit, for category 0
    jpeg += std::string("\xFF\xC4", 2) + be(20) + std::string(1, '\0') + counts + std::string(1, '\0');
    for (std::size_t left = comment; left > 0;) {
        const std::size_t part = std::min<std::size_t>(left, 60000);
        jpeg += std::string("\xFF\xFE", 2) + be(static_cast<int>(part + 2)) + std::string(part, 'c');
        left -= part;
    }
    for (int s = 0; s < scans; ++s) {
        jpeg += std::string("\xFF\xDA", 2) + be(8) + std::string("\x01\x01\x00\x00\x00\x00", 6);
    }
    return jpeg + std::string("\xFF\xD9", 2);
}

// An OpenEXR header for side x side pixels of R, G and B halves in PIZ
// compression, with its table of line blocks and no pixel data at all.
std::string EmptyPizExr(int side) {
    const auto attribute = [](const std::string& name, const std::string& type, const std::string& value) {
        return name + '\0' + type + '\0' + Le(value.size(), 4) + value;
    };
    std::string channels;
    for (const char* name : {"B", "G", "R"}) channels += std::string(name) + '\0' + Le(1, 4) + Le(0, 4) + Le(1, 4) + Le(1, 4);
    channels += '\0';
    const std::string box = Le(0, 4) + Le(0, 4) + Le(static_cast<std::uint64_t>(side - 1), 4) +
                            Le(static_cast<std::uint64_t>(side - 1), 4);
    const std::string one = Le(0x3f800000, 4);
    std::string exr = std::string("\x76\x2f\x31\x01", 4) + Le(2, 4);
    exr += attribute("channels", "chlist", channels) + attribute("compression", "compression", "\x04") +
           attribute("dataWindow", "box2i", box) + attribute("displayWindow", "box2i", box) +
           attribute("lineOrder", "lineOrder", std::string(1, '\0')) +
           attribute("pixelAspectRatio", "float", one) +
           attribute("screenWindowCenter", "v2f", Le(0, 8)) + attribute("screenWindowWidth", "float", one) +
           '\0';
    const std::size_t blocks = static_cast<std::size_t>(side + 31) / 32;
    const std::size_t end = exr.size() + 8 * blocks;
    for (std::size_t b = 0; b < blocks; ++b) exr += Le(end, 8);
    return exr;
}

struct HostileCase {
    const char* name;
    // Writes the input into dir/in and returns its path.
    std::function<std::string(const ScratchDir&)> make;
    std::vector<const char*> message;  // parts of the one error line
};

const HostileCase kCases[] = {
    // Deflate strips that do not inflate: the program's own files, one
    // strip damaged, and hand-made ones.
    {"own TIFF with a strip's zlib header zeroed",
     [](const ScratchDir& d) {
         return OwnTiff(d, 8, [](std::string& b, const Strip& s) { b[s.offset] = b[s.offset + 1] = '\0'; });
     },
     {"own.tif: damaged image data: ", "scanline 32"}},
    {"own 16-bit TIFF with a garbage strip",
     [](const ScratchDir& d) {
         return OwnTiff(d, 16, [](std::string& b, const Strip& s) {
             for (std::uint32_t i = 0; i < s.size; ++i) b[s.offset + i] = static_cast<char>(i * 37 + 11);
         });
     },
     {"own.tif: damaged image data: ", "scanline 32"}},
    {"own TIFF with an empty zlib stream for a strip",
     [](const ScratchDir& d) {
         return OwnTiff(d, 8, [](std::string& b, const Strip& s) {
             b.replace(s.offset, kEmptyZlib.size(), kEmptyZlib);
             b.replace(s.size_at, static_cast<std::size_t>(s.size_bytes), Le(kEmptyZlib.size(), s.size_bytes));
         });
     },
     {"own.tif: damaged image data: ", "scanline 32"}},
    {"hand-made TIFF whose only strip is garbage",
     [](const ScratchDir& d) {
         tooltest::WriteFile(d / "in/garbage.tif", Tiff(16, 8, 1, 8, 8, 1, 8, {std::string(40, '\x5a')}));
         return d / "in/garbage.tif";
     },
     {"garbage.tif: damaged image data: "}},
    {"hand-made TIFF whose last strip is an empty zlib stream",
     [](const ScratchDir& d) {
         tooltest::WriteFile(d / "in/empty.tif", Tiff(16, 16, 1, 8, 8, 1, 8, {kZeroRows, kEmptyZlib}));
         return d / "in/empty.tif";
     },
     {"empty.tif: damaged image data: ", "scanline 8"}},

    // Small files declaring the largest pictures.
    {"10 KB progressive JPEG of 16384x16384 with 1000 scans",
     [](const ScratchDir& d) {
         tooltest::WriteFile(d / "in/scans.jpg", ProgressiveJpeg(16384, 16384, 1000));
         return d / "in/scans.jpg";
     },
     {"scans.jpg: damaged image data: more than 100 scans"}},
    {"small progressive JPEG with 1000 scans",
     [](const ScratchDir& d) {
         tooltest::WriteFile(d / "in/scans.jpg", ProgressiveJpeg(64, 64, 1000));
         return d / "in/scans.jpg";
     },
     {"scans.jpg: damaged image data: more than 100 scans"}},
    {"progressive JPEG of 16384x16384 in 2 KB",
     [](const ScratchDir& d) {
         tooltest::WriteFile(d / "in/big.jpg", ProgressiveJpeg(16384, 16384, 10));
         return d / "in/big.jpg";
     },
     {"big.jpg: damaged image data: 16384x16384 pixels of 8 bits cannot fit in a file of "}},
    {"4 KB OpenEXR of 16384x16384 in PIZ without pixel data",
     [](const ScratchDir& d) {
         tooltest::WriteFile(d / "in/empty.exr", EmptyPizExr(16384));
         return d / "in/empty.exr";
     },
     {"empty.exr: damaged image data: 16384x16384 pixels of 16 bits cannot fit in a file of "}},
    {"89-byte animated GIF of 16384x16384",
     [](const ScratchDir& d) {
         // Three frames of one pixel each on the largest canvas.
         std::string gif = "GIF89a" + Le(16384, 2) + Le(16384, 2) + std::string("\xF0\0\0\0\0\0\xFF\xFF\xFF", 9);
         for (int k = 0; k < 3; ++k) {
             gif += std::string("\x21\xF9\x04\0\0\0\0\0,", 9) + Le(0, 4) + Le(1, 2) + Le(1, 2) +
                    std::string("\0\x02\x02\x44\x01\0", 6);
         }
         tooltest::WriteFile(d / "in/huge.gif", gif + ";");
         return d / "in/huge.gif";
     },
     {"huge.gif: damaged image data: 16384x16384 pixels of 8 bits cannot fit in a file of 89 bytes"}},
    {"268-byte LZMA TIFF of 16384x16384",
     [](const ScratchDir& d) {
         tooltest::WriteFile(d / "in/lzma.tif", Tiff(16384, 16384, 3, 8, 34925, 2, 16384, {std::string(100, '\0')}));
         return d / "in/lzma.tif";
     },
     {"lzma.tif: damaged image data: 16384x16384 pixels of 8 bits cannot fit in a file of "}},
    {"162-byte JPEG-compressed TIFF of 16384x16384",
     [](const ScratchDir& d) {
         tooltest::WriteFile(d / "in/jpeg.tif", Tiff(16384, 16384, 3, 8, 7, 6, 16384, {std::string("\xFF\xD8\xFF\xD9", 4)}));
         return d / "in/jpeg.tif";
     },
     {"jpeg.tif: damaged image data: 16384x16384 pixels of 8 bits cannot fit in a file of "}},
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileImage : public ::testing::TestWithParam<HostileCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, HostileImage, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST_P(HostileImage, IsRefusedWithOneLineNamingTheFileAndNothingChanges) {
    const HostileCase& c = GetParam();
    ScratchDir dir;
    fs::create_directories(dir / "in");
    const std::string input = c.make(dir);
    const auto before = tooltest::Snapshot(dir / "in");

    const tooltest::RunResult r =
        tooltest::RunTool({"render", input, "-o", dir / "out/f_%04d.png", "--frames", "0-1", "--threads", "2"});

    EXPECT_EQ(r.status, 2) << r.err;
    const auto lines = r.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("vorlant: ", 0), 0u) << lines[0];
    for (const char* part : c.message) EXPECT_NE(lines[0].find(part), std::string::npos) << "expected \"" << part << "\" in: " << lines[0];
    for (const unsigned char ch : r.err) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch != 0x7F)) << lines[0];
    EXPECT_EQ(tooltest::Snapshot(dir / "in"), before) << "an input file changed";
    EXPECT_FALSE(fs::exists(dir / "out")) << "output folder made for a refused input";
    // Refused before the declared pixels were allocated: the program's peak
    // stays far below the gigabytes they would take (the most any child of
    // this test took, in KiB).
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 1L << 20) << "peak of " << usage.ru_maxrss / 1024 << " MiB";
}

// The damage above is in files that are otherwise sound: undamaged, the
// same files read, and real progressive JPEGs are not taken for bombs.
TEST(HostileImage, TheSameFilesUndamagedAndRealProgressiveJpegsAreRead) {
    ScratchDir dir;
    fs::create_directories(dir / "in");
    const std::string own = OwnTiff(dir, 8, [](std::string&, const Strip&) {});
    tooltest::WriteFile(dir / "in/hand.tif", Tiff(16, 16, 1, 8, 8, 1, 8, {kZeroRows, kZeroRows}));
    const std::string jpeg = dir / "in/progressive.jpg";
    {
        OIIO::ImageSpec spec(300, 200, 3, OIIO::TypeDesc::UINT8);
        spec.attribute("jpeg:progressive", 1);
        std::vector<unsigned char> pixels(300 * 200 * 3);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 13 / 7);
        auto out = OIIO::ImageOutput::create(jpeg);
        ASSERT_TRUE(out && out->open(jpeg, spec) && out->write_image(OIIO::TypeDesc::UINT8, pixels.data()) &&
                    out->close());
    }
    ASSERT_NE(tooltest::ReadFile(jpeg).find("\xFF\xC2"), std::string::npos) << "not progressive";
    for (const std::string& input : {own, dir / "in/hand.tif", jpeg}) {
        const tooltest::RunResult r = tooltest::RunTool({"render", input, "-o", dir / "out/f.png", "--frames", "0-0",
                                                         "--overwrite", "--quiet"});
        EXPECT_EQ(r.status, 0) << input << ": " << r.err;
    }
}

// Codings that can hold any picture in a few bytes (fax, arithmetic JPEG)
// are held to the memory budget instead, from the header.
TEST(HostileImage, FilesWhoseCodingHasNoBoundAreHeldToTheMemoryBudget) {
    ScratchDir dir;
    tooltest::WriteFile(dir / "fax.tif", Tiff(8192, 8192, 1, 1, 4, 0, 8192, {std::string(16, '\0')}));
    tooltest::WriteFile(dir / "arithmetic.jpg", ProgressiveJpeg(4096, 4096, 1, 0, '\xC9'));
    struct Case {
        const char* file;
        const char* message;
    };
    for (const Case& c : {Case{"fax.tif", "8192x8192 pixels in ccittfax4 compression would take 320 MiB to decode, "
                                          "more than the memory budget of 16 MiB"},
                          Case{"arithmetic.jpg", "4096x4096 pixels in JPEG arithmetic compression would take 32 MiB"}}) {
        vorlant::ConfigureImageLibrary(1, std::uint64_t{16} << 20);
        try {
            vorlant::ReadImageHeader(dir / c.file);
            ADD_FAILURE() << c.file << " was accepted";
        } catch (const vorlant::InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // Within the budget the header passes.
        vorlant::ConfigureImageLibrary(1, std::uint64_t{1} << 30);
        EXPECT_NO_THROW(vorlant::ReadImageHeader(dir / c.file)) << c.file;
    }
    vorlant::ConfigureImageLibrary(1);
}

// Every reader looks at the interrupt flag between the parts it reads:
// with a signal pending, reading an image stops with Interrupted.
TEST(HostileImageDeathTest, ASignalStopsEveryReader) {
    ScratchDir dir;
    for (const char* name : {"a.png", "a.tif", "a.exr"}) {
        const std::string path = dir / name;
        tooltest::WriteImageFile(path, tooltest::RandomImage(64, 48, 16, 5));
        EXPECT_EXIT(
            {
                vorlant::InstallInterruptHandlers();
                raise(SIGINT);
                try {
                    vorlant::ReadImage(path);
                } catch (const vorlant::Interrupted& e) {
                    std::_Exit(e.signal_number() == SIGINT ? 42 : 1);
                } catch (...) {
                    std::_Exit(2);
                }
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(42), "")
            << name;
    }
}

// Decoding stops within a second or two of SIGINT, with the exit code and
// line of an interrupted render. The sequence's JPEGs each take a fifth of
// a second to decode (4096x4096, as many scans as are allowed, enough
// comment bytes to hold them), and the reader decodes each as it opens it
// to check its header: all of them take far longer than the 10 s allowed.
TEST(HostileImage, SigintStopsALongDecode) {
    ScratchDir dir;
    fs::create_directories(dir / "in");
    const std::string slow = ProgressiveJpeg(4096, 4096, 100, 40000);
    for (int k = 0; k < 100; ++k) tooltest::WriteFile(tooltest::FramePath(dir / "in", k, "jpg"), slow);
    const pid_t pid = tooltest::StartTool(
        {"render", dir / "in/frame_%04d.jpg", "-o", dir / "out/f_%04d.png", "--quiet"}, dir / "err.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // into the decode
    ASSERT_EQ(kill(pid, SIGINT), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int raw = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
        FAIL() << "still decoding 10 s after SIGINT";
    }
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    tooltest::RunResult result;
    result.err = tooltest::ReadFile(dir / "err.txt");
    const auto lines = result.ErrLines();
    ASSERT_EQ(lines.size(), 1u) << result.err;
    EXPECT_EQ(lines[0].rfind("vorlant: interrupted by SIGINT", 0), 0u) << lines[0];
    EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
