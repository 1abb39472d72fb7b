// The image codecs library: every use of OpenImageIO in the program.
#include "vorlant/io/ImageCodecs.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "refhost/world/World.h"
#include "vorlant/run/Errors.h"
#include "vorlant/io/FloatSamples.h"

namespace vorlant {
namespace {

namespace fs = std::filesystem;
using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Extension(const std::string& path) {
    return Lower(fs::path(path).extension().string());
}

// OpenImageIO's last message for this thread (the object's own first, then
// the global one), as one line. Both are retrieved so none stays pending.
template <typename Io>
std::string LibraryError(const Io* io) {
    std::string message = io ? io->geterror() : std::string();
    const std::string global = OIIO::geterror();
    if (message.empty()) message = global;
    message = OneLine(message);
    return message.empty() ? "unknown error" : message;
}

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
    throw InputError(path + ": " + why);
}

std::uint64_t Expansion(const std::string& format, std::string compression);

// What the program set (ImageCodecSettings).
std::atomic<std::uint64_t> memory_budget{0};
std::atomic<int (*)()> interrupt_signal{nullptr};
std::atomic<void (*)(const char*)> clamped_note{nullptr};

// Throws Interrupted when the program was asked to stop: called between the
// parts of an image, so that a long decode ends within a fraction of a
// second.
void StopIfInterrupted() {
    const auto poll = interrupt_signal.load(std::memory_order_relaxed);
    if (poll == nullptr) return;
    if (const int number = poll()) throw Interrupted(number);
}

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

// A file's bytes, owned (the base a reader of them is built on).
struct FileBytes {
    std::vector<unsigned char> bytes;
};

// A JPEG's bytes handed to its reader a few at a time, with a look at the
// interrupt flag before each part. libjpeg decodes every scan of a
// progressive file while the file is opened, reading as it goes; told that
// the file ends once the program is asked to stop, it ends within a scan or
// two.
class InterruptibleBytes final : private FileBytes, public OIIO::Filesystem::IOMemReader {
public:
    explicit InterruptibleBytes(std::vector<unsigned char> data)
        : FileBytes{std::move(data)}, IOMemReader(bytes.data(), bytes.size()) {}
    std::size_t read(void* buffer, std::size_t size) override {
        return Stopping() ? 0 : IOMemReader::read(buffer, std::min(size, kPart));
    }
    std::size_t pread(void* buffer, std::size_t size, std::int64_t offset) override {
        return Stopping() ? 0 : IOMemReader::pread(buffer, std::min(size, kPart), offset);
    }

private:
    // Empty scans take a dozen bytes each.
    static constexpr std::size_t kPart = 64;
    static bool Stopping() {
        const auto poll = interrupt_signal.load(std::memory_order_relaxed);
        return poll != nullptr && poll() != 0;
    }
};

std::vector<unsigned char> ReadAll(const std::string& path, std::uintmax_t size) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        Fail(path, std::string("cannot read: ") + std::strerror(errno));
    }
    return bytes;
}

// An open reader, and the bytes it reads when they are in memory (declared
// first, so that they outlive the reader).
struct OpenImage {
    OpenImage() = default;
    OpenImage(OpenImage&&) = default;
    // The reader goes before its bytes.
    OpenImage& operator=(OpenImage&& other) noexcept {
        in.reset();
        proxy = std::move(other.proxy);
        in = std::move(other.in);
        return *this;
    }
    std::unique_ptr<OIIO::Filesystem::IOProxy> proxy;
    std::unique_ptr<ImageInput> in;
    ImageInput* operator->() const { return in.get(); }
    ImageInput& operator*() const { return *in; }
    explicit operator bool() const { return in != nullptr; }
};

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

// Opens path for reading with straight alpha kept as stored, after the
// cheap checks that give clearer messages than the readers do.
OpenImage Open(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) Fail(path, "no such file");
    if (!fs::is_regular_file(status)) Fail(path, "not a regular file");
    const std::uintmax_t file_size = fs::file_size(path, ec);
    if (file_size == 0 && !ec) Fail(path, "empty file (0 bytes)");
    const bool jpeg = !ec && IsJpegPath(path);
    if (jpeg) CheckJpeg(path, file_size);
    if (!ec && Extension(path) == ".gif") CheckGif(path, file_size);

    OpenImage image;
    ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    OIIO::Filesystem::IOProxy* proxy = nullptr;
    if (jpeg) {
        image.proxy = std::make_unique<InterruptibleBytes>(ReadAll(path, file_size));
        proxy = image.proxy.get();
        config.attribute("oiio:ioproxy", TypeDesc::PTR, &proxy);
    }
    image.in = ImageInput::open(path, &config);
    StopIfInterrupted();  // the reader may have been cut short
    if (!image.in) Fail(path, "not a readable image: " + LibraryError<ImageInput>(nullptr));
    return image;
}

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

// OpenEXR files from renderers often carry more than colour and alpha
// (depth, other passes); the reader lists R, G, B and A first, and only those
// are read.
int ChannelsToRead(const ImageSpec& spec, const std::string& format) {
    const auto named = [&](int c, const char* name) {
        return c < static_cast<int>(spec.channelnames.size()) && spec.channelnames[c] == name;
    };
    if (format == "openexr" && spec.nchannels > 4 && named(0, "R") && named(1, "G") &&
        named(2, "B")) {
        return named(3, "A") ? 4 : 3;
    }
    return spec.nchannels;
}

bool IsFloating(TypeDesc format) {
    return format == TypeDesc::HALF || format == TypeDesc::FLOAT || format == TypeDesc::DOUBLE;
}

ImageHeader HeaderOf(const std::string& path, const ImageSpec& spec, const std::string& format) {
    const std::string size_problem = CheckImageSize(spec.width, spec.height);
    if (!size_problem.empty()) Fail(path, size_problem);
    if (spec.depth != 1) Fail(path, "volume images are not supported");
    const int channels = ChannelsToRead(spec, format);
    if (channels < 1 || channels > 4) {
        Fail(path, "unsupported channel count " + std::to_string(spec.nchannels) +
                       " (1 to 4: grey, grey and alpha, RGB, RGBA)");
    }
    ImageHeader header;
    header.width = spec.width;
    header.height = spec.height;
    header.channels = channels;
    if (spec.format == TypeDesc::UINT8) {
        header.bits = 8;
    } else if (spec.format == TypeDesc::UINT16) {
        header.bits = 16;
    } else if (IsFloating(spec.format)) {
        header.bits = 16;
        header.floating = true;
    } else {
        Fail(path, std::string("unsupported pixel format '") + spec.format.c_str() +
                       "' (8- or 16-bit integer, half or float images only)");
    }
    return header;
}

// True when the reader leaves colour multiplied by alpha: files that store
// associated alpha (OpenEXR always, TIFFs marked so) are read as stored.
// Readers of files with unassociated alpha say so.
bool Associated(const ImageSpec& spec) {
    return spec.alpha_channel >= 0 && spec.get_int_attribute("oiio:UnassociatedAlpha", 0) == 0;
}

// Reads rows [y, y_end) of the subimage in is positioned at (counted from
// the top of its data window) as type into data. TIFF strips are read one
// row at a time: OpenImageIO decodes whole deflate strips itself and drops
// zlib's errors, a damaged strip coming back as black rows, while row by
// row the TIFF library decodes and reports them. Tiled files are read by
// bands of whole tiles.
bool ReadRows(ImageInput& in, int subimage, int y, int y_end, int channels, TypeDesc type,
              unsigned char* data) {
    const ImageSpec& spec = in.spec();
    if (spec.tile_width > 0) {
        return in.read_tiles(subimage, 0, spec.x, spec.x + spec.width, spec.y + y, spec.y + y_end,
                             spec.z, spec.z + std::max(spec.depth, 1), 0, channels, type, data);
    }
    if (std::strcmp(in.format_name(), "tiff") != 0) {
        return in.read_scanlines(subimage, 0, spec.y + y, spec.y + y_end, spec.z, 0, channels, type,
                                 data);
    }
    const std::size_t row = static_cast<std::size_t>(spec.width) *
                            static_cast<std::size_t>(channels) * type.size();
    for (int r = y; r < y_end; ++r, data += row) {
        if (!in.read_scanlines(subimage, 0, spec.y + r, spec.y + r + 1, spec.z, 0, channels, type,
                               data)) {
            return false;
        }
    }
    return true;
}

// Rows read between two looks at the interrupt flag: about 16 MiB of
// samples, and a multiple of 256 rows (or of the tile height) so that a
// block of rows a format compresses together (16 or 32 for OpenEXR, 256 for
// its DWAB) is never decoded twice.
int RowsPerPart(const ImageSpec& spec, std::size_t row_bytes) {
    const int unit = spec.tile_width > 0 ? std::max(spec.tile_height, 1) : 256;
    const std::size_t wanted = (std::size_t{16} << 20) / std::max<std::size_t>(row_bytes, 1);
    const std::size_t units = std::max<std::size_t>(1, wanted / static_cast<std::size_t>(unit));
    return static_cast<int>(std::min<std::size_t>(units * static_cast<std::size_t>(unit),
                                                  static_cast<std::size_t>(spec.height)));
}

// Reads the subimage in is positioned at, whose header is header, in
// straight alpha, a part at a time, stopping between parts when the
// program is asked to. Half and float files pass through floats one part at
// a time.
refhost::SampleImage ReadPixels(const std::string& path, ImageInput& in, const ImageHeader& header) {
    refhost::SampleImage image;
    image.width = header.width;
    image.height = header.height;
    image.channels = header.channels;
    image.bits = header.bits;
    const int subimage = in.current_subimage();
    // A reader may return the pixels it managed while it reports damage
    // (a truncated JPEG, a TIFF strip shorter than declared): any error it
    // recorded means the image is not what the file declares.
    const auto check = [&](bool read) {
        if (!read || in.has_error()) Fail(path, "damaged image data: " + LibraryError(&in));
    };
    const auto width = static_cast<std::size_t>(header.width);
    const auto channels = static_cast<std::size_t>(header.channels);
    const std::size_t sample_bytes = static_cast<std::size_t>(header.bits / 8);
    const std::size_t row_bytes = width * channels * sample_bytes;
    image.bytes.resize(image.SampleCount() * sample_bytes);
    const TypeDesc type = header.floating      ? TypeDesc::FLOAT
                          : header.bits == 8 ? TypeDesc::UINT8
                                             : TypeDesc::UINT16;
    const int rows = RowsPerPart(in.spec(), width * channels * type.size());
    const bool associated = Associated(in.spec());
    std::vector<float> floats;
    bool clamped = false;
    for (int y = 0; y < header.height; y += rows) {
        StopIfInterrupted();
        const int y_end = std::min(header.height, y + rows);
        unsigned char* out = image.bytes.data() + static_cast<std::size_t>(y) * row_bytes;
        if (!header.floating) {
            check(ReadRows(in, subimage, y, y_end, header.channels, type, out));
            continue;
        }
        refhost::SampleImage part;
        part.width = header.width;
        part.height = y_end - y;
        part.channels = header.channels;
        floats.resize(part.SampleCount());
        check(ReadRows(in, subimage, y, y_end, header.channels, type,
                       reinterpret_cast<unsigned char*>(floats.data())));
        clamped = FloatsToSamples16(floats, associated, part) || clamped;
        std::memcpy(out, part.bytes.data(), part.bytes.size());
    }
    if (clamped) {
        if (const auto note = clamped_note.load(std::memory_order_relaxed)) note(path.c_str());
    }
    if (!header.floating && associated) refhost::UnpremultiplySamples(image);
    return image;
}

void RequireSize(const std::string& path, const ImageHeader& header, const ImageHeader* expected,
                 const char* of_what) {
    if (expected && (header.width != expected->width || header.height != expected->height)) {
        Fail(path, "size " + std::to_string(header.width) + "x" + std::to_string(header.height) +
                       " differs from the " + of_what + "'s " + std::to_string(expected->width) +
                       "x" + std::to_string(expected->height));
    }
}

ImageHeader ReadHeader(const std::string& path) {
    auto in = Open(path);
    const ImageHeader header = HeaderOf(path, in->spec(), in->format_name());
    CheckDeclaredData(path, *in);
    in->close();
    return header;
}

refhost::SampleImage Read(const std::string& path, const ImageHeader* expected) {
    auto in = Open(path);
    const ImageHeader header = HeaderOf(path, in->spec(), in->format_name());
    CheckDeclaredData(path, *in);
    RequireSize(path, header, expected, "sequence");
    refhost::SampleImage image = ReadPixels(path, *in, header);
    in->close();
    return image;
}

// The memory the encoders write to. A write that does not take all its
// bytes is recorded, as not every encoder checks what its writes return. A
// test can make writes fail past a size (VORLANT_TEST_IMAGE_FAULT=
// write-fails-after=N).
class EncodedBytes final : public OIIO::Filesystem::IOVecOutput {
public:
    explicit EncodedBytes(std::vector<unsigned char>& bytes) : IOVecOutput(bytes) {
        const char* fault = std::getenv("VORLANT_TEST_IMAGE_FAULT");
        if (fault && std::strncmp(fault, "write-fails-after=", 18) == 0) {
            limit_ = std::strtoll(fault + 18, nullptr, 10);
        }
    }
    size_t write(const void* buf, size_t size) override {
        const int64_t at = tell();
        const size_t n = pwrite(buf, size, at);
        seek(at + static_cast<int64_t>(n));
        return n;
    }
    size_t pwrite(const void* buf, size_t size, int64_t offset) override {
        const size_t room = offset >= limit_ ? 0 : static_cast<size_t>(limit_ - offset);
        const size_t n = IOVecOutput::pwrite(buf, std::min(size, room), offset);
        if (n != size) failed_ = true;
        return n;
    }
    bool failed() const { return failed_; }

private:
    int64_t limit_ = INT64_MAX;
    bool failed_ = false;
};

std::vector<unsigned char> Encode(const std::string& format_path, const refhost::SampleImage& image) {
    const std::string ext = Extension(format_path);
    const std::string format = ext == ".png"                    ? "png"
                               : ext == ".tif" || ext == ".tiff" ? "tiff"
                               : ext == ".exr"                   ? "openexr"
                                                                 : "";
    if (format.empty()) {
        throw OutputError(format_path +
                          ": cannot write this format (use .png, .tif, .tiff or .exr)");
    }
    auto out = ImageOutput::create(format);
    if (!out) throw OutputError(format_path + ": " + LibraryError<ImageOutput>(nullptr));
    // The writers do not check every write they make to a file; in memory
    // nothing can fail unseen, and the caller checks the writes to the disk.
    std::vector<unsigned char> bytes;
    EncodedBytes memory(bytes);
    OIIO::Filesystem::IOProxy* proxy = &memory;
    const bool exr = format == "openexr";
    const TypeDesc stored = exr ? TypeDesc::HALF
                                : image.bits == 8 ? TypeDesc::UINT8 : TypeDesc::UINT16;
    ImageSpec spec(image.width, image.height, image.channels, stored);
    spec.attribute("oiio:ioproxy", TypeDesc::PTR, &proxy);
    if (image.channels == 4 || image.channels == 2) {
        spec.alpha_channel = image.channels - 1;
        // OpenEXR stores associated alpha; the others keep it straight.
        if (!exr) spec.attribute("oiio:UnassociatedAlpha", 1);
    }
    if (format != "png") spec.attribute("compression", "zip");
    if (!out->open(format_path, spec)) {
        throw OutputError(format_path + ": cannot encode: " + LibraryError(out.get()));
    }
    bool written = false;
    if (exr) {
        const std::vector<float> floats = AssociatedFloats(image);
        written = out->write_image(TypeDesc::FLOAT, floats.data());
    } else {
        written = out->write_image(image.bits == 8 ? TypeDesc::UINT8 : TypeDesc::UINT16,
                                   image.bytes.data());
    }
    const bool closed = out->close();
    if (!written || !closed || memory.failed() || bytes.empty()) {
        throw OutputError(format_path + ": cannot encode: " + LibraryError(out.get()));
    }
    // The TIFF writer leaves a note about Exif data it did not write even
    // when all went well; it must not stay pending for the next error.
    static_cast<void>(out->geterror());
    static_cast<void>(OIIO::geterror());
    return bytes;
}

int CountFrames(const std::string& path) {
    if (Extension(path) != ".gif") return 1;
    auto in = Open(path);
    // Sizes checked before any frame is decoded.
    HeaderOf(path, in->spec(), in->format_name());
    CheckDeclaredData(path, *in);
    int frames = 1;
    while (frames < kMaxImageFrames && in->seek_subimage(frames, 0)) {
        ++frames;
        StopIfInterrupted();
    }
    static_cast<void>(in->geterror());  // the failed seek past the last frame
    static_cast<void>(OIIO::geterror());
    in->close();
    return frames;
}

// Only the extension's reader is tried; threads above 0 set OpenImageIO's
// own thread fan-out. The TIFF reader's own parallel decompression is off:
// it drops zlib's errors (see ReadRows).
void Configure(const ImageCodecSettings& settings) {
    OIIO::attribute("try_all_readers", 0);
    OIIO::attribute("tiff:multithread", 0);
    if (settings.threads > 0) OIIO::attribute("threads", settings.threads);
    memory_budget.store(settings.memory_budget, std::memory_order_relaxed);
    interrupt_signal.store(settings.interrupt_signal, std::memory_order_relaxed);
    clamped_note.store(settings.clamped, std::memory_order_relaxed);
}

}  // namespace

// The frames of one animated file. The reader stays open between reads, so
// reading frames 0 to n-1 decodes each once; reading a frame before the
// last one read, or after a failure, reopens the file.
struct ImageFrameCodec {
    std::string path;
    ImageHeader first;
    OpenImage in;
    int next = 0;

    refhost::SampleImage Read(int k) {
        if (!in || next > k) {
            in = Open(path);
        }
        // The reader is given up on any failure: the next read starts afresh.
        next = k + 1;
        OpenImage open = std::move(in);
        if (!open->seek_subimage(k, 0)) {
            Fail(path, "frame " + std::to_string(k) + " cannot be read: " + LibraryError(open.in.get()));
        }
        const ImageHeader header = HeaderOf(path, open->spec(), open->format_name());
        RequireSize(path, header, &first, "first frame");
        refhost::SampleImage image = ReadPixels(path, *open, header);
        in = std::move(open);
        return image;
    }
};

namespace {

// Runs work, turning what it throws into the error the program raises.
template <typename Work>
ImageCodecError Guarded(Work&& work) noexcept {
    try {
        work();
        return {};
    } catch (const InputError& e) {
        return {ImageCodecError::kInput, e.what()};
    } catch (const OutputError& e) {
        return {ImageCodecError::kOutput, e.what()};
    } catch (const Interrupted& e) {
        return {ImageCodecError::kInterrupted, {}, e.signal_number()};
    } catch (const std::bad_alloc&) {
        return {ImageCodecError::kOutOfMemory, {}};
    } catch (const std::exception& e) {
        return {ImageCodecError::kOther, e.what()};
    } catch (...) {
        return {ImageCodecError::kOther, "unknown failure in the image library"};
    }
}

constexpr ImageCodecTable kTable = {
    kImageCodecsInterface,
    kImageCodecsLayout,
    VORLANT_IMAGE_CODECS_VERSION,
    [](const ImageCodecSettings& settings) { Configure(settings); },
    [](const std::string& path, ImageHeader* header) {
        return Guarded([&] { *header = ReadHeader(path); });
    },
    [](const std::string& path, const ImageHeader* expected, refhost::SampleImage* image) {
        return Guarded([&] { *image = Read(path, expected); });
    },
    [](const std::string& path, int* frames) {
        return Guarded([&] { *frames = CountFrames(path); });
    },
    [](const std::string& format_path, const refhost::SampleImage& image,
       std::vector<unsigned char>* bytes) {
        return Guarded([&] { *bytes = Encode(format_path, image); });
    },
    [](const std::string& path, const ImageHeader& first, ImageFrameCodec** frames) {
        return Guarded([&] {
            *frames = new ImageFrameCodec{path, first, {}, 0};
        });
    },
    [](ImageFrameCodec* frames, int k, refhost::SampleImage* image) {
        return Guarded([&] { *image = frames->Read(k); });
    },
    [](ImageFrameCodec* frames) { delete frames; },
};

}  // namespace
}  // namespace vorlant

extern "C" __attribute__((visibility("default"))) const vorlant::ImageCodecTable* VorlantImageCodecs() {
    return &vorlant::kTable;
}
