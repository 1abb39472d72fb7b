#include "vorlant/io/ImageDeclaredSize.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "vorlant/io/ImageCodecCommon.h"
#include "vorlant/io/ImageFile.h"

namespace vorlant::codecs {
namespace {

namespace fs = std::filesystem;
using OIIO::ImageInput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

std::uint64_t Expansion(const std::string& format, std::string compression);

std::string Mebibytes(std::uint64_t bytes) {
    return std::to_string((bytes + (std::uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

std::string Size(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Refuses a decode that would take more than the memory budget: for files
// whose compression sets no bound on the size a small file can declare.
void CheckBudget(const std::string& path, std::uint64_t width, std::uint64_t height,
                 const std::string& compression, std::uint64_t bytes) {
    const std::uint64_t budget = memory_budget.load(std::memory_order_relaxed);
    if (budget == 0 || bytes <= budget) return;
    Fail(path, Size(width, height) + " pixels in " + compression + " compression would take " +
                   Mebibytes(bytes) + " to decode, more than the memory budget of " +
                   Mebibytes(budget));
}

[[noreturn]] void FailDeclared(const std::string& path, std::uint64_t width, std::uint64_t height,
                               int bits, std::uint64_t file_size) {
    Fail(path, "damaged image data: " + Size(width, height) + " pixels of " +
                   std::to_string(bits) + " bits cannot fit in a file of " +
                   std::to_string(file_size) + " bytes (truncated or damaged)");
}

// Most scans a progressive JPEG may have. Encoders write 10 or so (libjpeg's
// progressive script: 10 for colour, 6 for grey; optimised scripts a few
// more); a decoder goes over the whole image once per scan, so a small file
// of thousands of empty scans would otherwise cost minutes.
constexpr int kMaxJpegScans = 100;

// The file's bytes, read in blocks.
class ByteReader {
public:
    explicit ByteReader(const std::string& path) : file_(std::fopen(path.c_str(), "rbe")) {}
    ~ByteReader() {
        if (file_) std::fclose(file_);
    }
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;
    bool ok() const { return file_ != nullptr; }

    // The next byte, or -1 at the end (or on a read error).
    int Next() {
        if (at_ == size_ && !Fill()) return -1;
        return buffer_[at_++];
    }
    void Skip(std::uint64_t n) {
        while (n > 0) {
            if (at_ == size_ && !Fill()) return;
            const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - at_));
            at_ += step;
            n -= step;
        }
    }
    // Skips to just past the next 0xFF byte; false at the end.
    bool SkipPastFF() {
        for (;;) {
            if (at_ == size_ && !Fill()) return false;
            const void* ff = std::memchr(buffer_ + at_, 0xFF, size_ - at_);
            if (ff != nullptr) {
                at_ = static_cast<std::size_t>(static_cast<const unsigned char*>(ff) - buffer_) + 1;
                return true;
            }
            at_ = size_;
        }
    }

private:
    bool Fill() {
        if (!file_) return false;
        size_ = std::fread(buffer_, 1, sizeof(buffer_), file_);
        at_ = 0;
        return size_ > 0;
    }

    std::FILE* file_;
    unsigned char buffer_[1 << 16];
    std::size_t at_ = 0;
    std::size_t size_ = 0;
};

// What a JPEG's markers declare, read without decoding anything.
struct JpegLayout {
    int frame = 0;  // the start-of-frame marker (0xC0 to 0xCF), 0 when none was found
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    int components = 0;
    int scans = 0;  // start-of-scan markers, counted up to kMaxJpegScans + 1
};

JpegLayout ReadJpegLayout(const std::string& path) {
    JpegLayout layout;
    ByteReader in(path);
    if (!in.ok() || in.Next() != 0xFF || in.Next() != 0xD8) return layout;
    int marker = -1;  // a marker met at the end of a scan's data
    for (;;) {
        if (marker < 0) {
            if (!in.SkipPastFF()) break;
            marker = in.Next();
        }
        while (marker == 0xFF) marker = in.Next();  // fill bytes
        const int m = marker;
        marker = -1;
        if (m < 0 || m == 0xD9) break;                          // end of the file or image
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // no segment
        const int high = in.Next();
        const int low = in.Next();
        if (high < 0 || low < 0) break;
        const int length = high << 8 | low;
        if (length < 2) break;
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame && layout.frame == 0 && length >= 8) {
            in.Next();  // sample precision
            const int h1 = in.Next(), h0 = in.Next(), w1 = in.Next(), w0 = in.Next();
            const int components = in.Next();
            if (components < 0) break;
            layout.frame = m;
            layout.height = static_cast<std::uint64_t>(h1 << 8 | h0);
            layout.width = static_cast<std::uint64_t>(w1 << 8 | w0);
            layout.components = components;
            in.Skip(static_cast<std::uint64_t>(length - 8));
            continue;
        }
        in.Skip(static_cast<std::uint64_t>(length - 2));
        if (m != 0xDA) continue;
        if (++layout.scans > kMaxJpegScans) break;
        // The scan's coded data runs to the next marker that is neither a
        // stuffed 0xFF00 nor a restart.
        while (marker < 0 && in.SkipPastFF()) {
            int next = in.Next();
            while (next == 0xFF) next = in.Next();
            if (next < 0) break;
            if (next != 0x00 && (next < 0xD0 || next > 0xD7)) marker = next;
        }
        if (marker < 0) break;
    }
    return layout;
}

}  // namespace

bool IsJpegPath(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif" || ext == ".jif" ||
           ext == ".jfi";
}

// A JPEG's size and scans, checked before the reader starts: it decodes
// every scan of a progressive file as it opens it. Huffman coding spends at
// least one bit on each 8x8 block of the full-resolution component, so a
// file smaller than an eighth of its blocks is damaged; arithmetic coding
// can spend almost nothing, so its files are held to the memory budget.
void CheckJpeg(const std::string& path, std::uint64_t file_size) {
    const JpegLayout layout = ReadJpegLayout(path);
    if (layout.frame == 0) return;  // the reader says what is wrong
    if (layout.scans > kMaxJpegScans) {
        Fail(path, "damaged image data: more than " + std::to_string(kMaxJpegScans) +
                       " scans (encoders write a dozen or so)");
    }
    if (layout.width == 0 || layout.height == 0) return;
    const std::string size_problem = CheckImageSize(static_cast<std::int64_t>(layout.width),
                                                    static_cast<std::int64_t>(layout.height));
    if (!size_problem.empty()) Fail(path, size_problem);
    const std::uint64_t pixels = layout.width * layout.height;
    const bool arithmetic = layout.frame >= 0xC9;
    if (!arithmetic) {
        const std::uint64_t blocks = ((layout.width + 7) / 8) * ((layout.height + 7) / 8);
        if (blocks / 8 > file_size) FailDeclared(path, layout.width, layout.height, 8, file_size);
        return;
    }
    // The decoded samples and ours; a progressive file's coefficients too.
    const bool progressive = layout.frame == 0xCA || layout.frame == 0xCE;
    const auto components = static_cast<std::uint64_t>(std::max(layout.components, 1));
    const std::uint64_t bytes = pixels * components * (progressive ? 4 : 2);
    CheckBudget(path, layout.width, layout.height, "JPEG arithmetic", bytes);
}

// A GIF's canvas, checked before the reader starts: it allocates the
// canvas as it opens the file. One palette index a pixel at LZW's best.
void CheckGif(const std::string& path, std::uint64_t file_size) {
    unsigned char head[10] = {};
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(head), sizeof(head))) return;
    if (std::memcmp(head, "GIF", 3) != 0) return;  // the reader says what is wrong
    const std::uint64_t width = head[6] | head[7] << 8;
    const std::uint64_t height = head[8] | head[9] << 8;
    const std::string size_problem =
        CheckImageSize(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height));
    if (!size_problem.empty()) Fail(path, size_problem);
    if (width * height / Expansion("gif", "lzw") > file_size) {
        FailDeclared(path, width, height, 8, file_size);
    }
}

namespace {

// The most bytes of pixels one byte of a file can expand to, by the
// compression its format names; 0 when there is no bound worth checking.
// Deflate (PNG, TIFF's and OpenEXR's zip) reaches at most 1032:1, PackBits
// and run-length 128 bytes from 2, LZW at most 4096 bytes per code of at
// least 9 bits. The others leave room above the best their coding reaches:
// LZMA about 7000:1 on zeros (10000 allowed), Zstandard 43690:1 (a run
// block of 128 KiB in 3 bytes; 65536 allowed), OpenEXR's PIZ at least 9
// bits on a run of up to 255 16-bit values (453:1; 1000 allowed), its B44
// 14 bytes (B44A 3) on 32, and PXR24 deflates three bytes of each float.
// Fax, WebP and OpenEXR's DWA codings have no useful bound: their files are
// held to the memory budget.
std::uint64_t Expansion(const std::string& format, std::string compression) {
    compression = compression.substr(0, compression.find(':'));  // "dwaa:45"
    if (format == "png") return 1032;
    if (format == "gif") return 3641;
    if (format == "tiff") {
        if (compression == "none") return 1;
        if (compression == "packbits") return 64;
        if (compression == "zip" || compression == "deflate") return 1032;
        if (compression == "lzw") return 3641;
        if (compression == "lzma") return 10000;
        if (compression == "zstd") return 65536;
        return 0;
    }
    if (format == "openexr") {
        if (compression == "none") return 1;
        if (compression == "rle") return 64;
        if (compression == "zip" || compression == "zips") return 1032;
        if (compression == "pxr24") return 1376;
        if (compression == "piz") return 1000;
        if (compression == "b44") return 3;
        if (compression == "b44a") return 11;
        return 0;
    }
    return 0;
}

// Samples per pixel and bits per sample as a PNG stores them (palette
// images hold one index per pixel, expanded by the reader), from IHDR.
bool PngStorage(const std::string& path, int* samples, int* bits) {
    std::ifstream file(path, std::ios::binary);
    unsigned char head[26] = {};
    if (!file.read(reinterpret_cast<char*>(head), sizeof(head))) return false;
    if (std::memcmp(head + 12, "IHDR", 4) != 0) return false;
    static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};  // by colour type
    if (head[25] > 6 || kSamples[head[25]] == 0) return false;
    *samples = kSamples[head[25]];
    *bits = head[24];
    return true;
}

}  // namespace

// A file too small to hold, at its compression's best, the pixels its
// header declares is truncated or damaged; refusing it here keeps a few
// bytes from making the reader allocate gigabytes. A compression with no
// such bound is held to the memory budget instead. JPEG files are checked
// before they are opened (CheckJpeg).
void CheckDeclaredData(const std::string& path, const ImageInput& in) {
    const ImageSpec& spec = in.spec();
    const std::string format = in.format_name();
    if (format == "jpeg") return;
    const std::string compression = Lower(spec.get_string_attribute("compression", "none"));
    const auto width = static_cast<std::uint64_t>(std::max(spec.width, 0));
    const auto height = static_cast<std::uint64_t>(std::max(spec.height, 0));
    const std::uint64_t pixels = width * height;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return;
    // JPEG inside TIFF: at least one bit on each 8x8 block (CheckJpeg).
    if (format == "tiff" && (compression == "jpeg" || compression == "ojpeg")) {
        if (((width + 7) / 8) * ((height + 7) / 8) / 8 > size) FailDeclared(path, width, height, 8, size);
        return;
    }
    const std::uint64_t expansion = Expansion(format, compression);
    if (expansion == 0) {
        // What the reader decodes to and the samples read from it.
        const std::uint64_t bytes =
            pixels * static_cast<std::uint64_t>(spec.nchannels) * (spec.format.size() + 4);
        CheckBudget(path, width, height, compression, bytes);
        return;
    }
    int samples = spec.nchannels;
    int bits = spec.get_int_attribute("oiio:BitsPerSample", static_cast<int>(spec.format.size()) * 8);
    if (format == "png" && !PngStorage(path, &samples, &bits)) return;
    if (format == "gif") samples = 1, bits = 8;  // one palette index a pixel
    // Every channel of an OpenEXR file, at its own type.
    if (format == "openexr") samples = 1, bits = static_cast<int>(spec.pixel_bytes(true)) * 8;
    // Palette, YCbCr and CMYK TIFFs store other samples than they show:
    // at least one a pixel.
    if (format == "tiff" && spec.get_int_attribute("tiff:PhotometricInterpretation", 1) > 2) {
        samples = 1;
    }
    const std::uint64_t pixel_bytes =
        (pixels * static_cast<std::uint64_t>(samples) * static_cast<std::uint64_t>(bits) + 7) / 8;
    if (pixel_bytes / expansion <= size) return;
    FailDeclared(path, width, height, format == "openexr" ? bits / std::max(spec.nchannels, 1) : bits,
                 size);
}

}  // namespace vorlant::codecs
