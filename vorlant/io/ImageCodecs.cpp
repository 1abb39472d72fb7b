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
#include "vorlant/io/ImageCodecCommon.h"
#include "vorlant/io/ImageDeclaredSize.h"

namespace vorlant {
namespace {

using namespace codecs;

namespace fs = std::filesystem;
using OIIO::ImageInput;
using OIIO::ImageOutput;
using OIIO::ImageSpec;
using OIIO::TypeDesc;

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
