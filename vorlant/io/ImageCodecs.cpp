// The image codecs library: every use of OpenImageIO in the program.
#include "vorlant/io/ImageCodecs.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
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

// Opens path for reading with straight alpha kept as stored, after the
// cheap checks that give clearer messages than the readers do.
std::unique_ptr<ImageInput> Open(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) Fail(path, "no such file");
    if (!fs::is_regular_file(status)) Fail(path, "not a regular file");
    if (fs::file_size(path, ec) == 0 && !ec) Fail(path, "empty file (0 bytes)");

    ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = ImageInput::open(path, &config);
    if (!in) Fail(path, "not a readable image: " + LibraryError<ImageInput>(nullptr));
    return in;
}

// The most bytes of pixels one byte of a file can expand to, by the
// compression its format names: deflate (PNG, TIFF's zip) reaches at most
// 1032:1, PackBits 128 bytes from 2, LZW at most 4096 bytes per code of at
// least 9 bits; 0 when there is no bound worth checking (JPEG's arithmetic
// coding has none).
std::uint64_t Expansion(const std::string& format, const std::string& compression) {
    if (format == "png") return 1032;
    if (format != "tiff") return 0;
    if (compression == "none") return 1;
    if (compression == "packbits") return 64;
    if (compression == "zip" || compression == "deflate") return 1032;
    if (compression == "lzw") return 3641;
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
// bytes from making the reader allocate gigabytes.
void CheckDeclaredData(const std::string& path, const ImageInput& in) {
    const ImageSpec& spec = in.spec();
    const std::string format = in.format_name();
    const std::uint64_t expansion =
        Expansion(format, Lower(spec.get_string_attribute("compression", "none")));
    if (expansion == 0) return;
    int samples = spec.nchannels;
    int bits = spec.get_int_attribute("oiio:BitsPerSample", static_cast<int>(spec.format.size()) * 8);
    if (format == "png" && !PngStorage(path, &samples, &bits)) return;
    // Palette, YCbCr and CMYK TIFFs store other samples than they show.
    if (format == "tiff" && spec.get_int_attribute("tiff:PhotometricInterpretation", 1) > 2) return;
    const std::uint64_t pixel_bytes =
        (static_cast<std::uint64_t>(spec.width) * static_cast<std::uint64_t>(spec.height) *
             static_cast<std::uint64_t>(samples) * static_cast<std::uint64_t>(bits) + 7) / 8;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || pixel_bytes / expansion <= size) return;
    Fail(path, "damaged image data: " + std::to_string(spec.width) + "x" +
                   std::to_string(spec.height) + " pixels of " + std::to_string(bits) +
                   " bits cannot fit in a file of " + std::to_string(size) +
                   " bytes (truncated or damaged)");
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

// Reads the subimage in is positioned at, whose header is header, in
// straight alpha.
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
    if (header.floating) {
        std::vector<float> floats(image.SampleCount());
        check(in.read_image(subimage, 0, 0, header.channels, TypeDesc::FLOAT, floats.data()));
        FloatsToSamples16(floats, Associated(in.spec()), image);
        return image;
    }
    image.bytes.resize(image.SampleCount() * static_cast<std::size_t>(header.bits / 8));
    const TypeDesc type = header.bits == 8 ? TypeDesc::UINT8 : TypeDesc::UINT16;
    check(in.read_image(subimage, 0, 0, header.channels, type, image.bytes.data()));
    if (Associated(in.spec())) refhost::UnpremultiplySamples(image);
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
    HeaderOf(path, in->spec(), in->format_name());  // sizes checked before decoding
    int frames = 1;
    while (frames < kMaxImageFrames && in->seek_subimage(frames, 0)) ++frames;
    static_cast<void>(in->geterror());  // the failed seek past the last frame
    static_cast<void>(OIIO::geterror());
    in->close();
    return frames;
}

// Only the extension's reader is tried; threads above 0 set OpenImageIO's
// own thread fan-out.
void Configure(int threads) {
    OIIO::attribute("try_all_readers", 0);
    if (threads > 0) OIIO::attribute("threads", threads);
}

}  // namespace

// The frames of one animated file. The reader stays open between reads, so
// reading frames 0 to n-1 decodes each once; reading a frame before the
// last one read, or after a failure, reopens the file.
struct ImageFrameCodec {
    std::string path;
    ImageHeader first;
    std::unique_ptr<ImageInput> in;
    int next = 0;

    refhost::SampleImage Read(int k) {
        if (!in || next > k) {
            in.reset();
            in = Open(path);
        }
        // The reader is given up on any failure: the next read starts afresh.
        next = k + 1;
        std::unique_ptr<ImageInput> open = std::move(in);
        if (!open->seek_subimage(k, 0)) {
            Fail(path, "frame " + std::to_string(k) + " cannot be read: " + LibraryError(open.get()));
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
    [](int threads) { Configure(threads); },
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
            *frames = new ImageFrameCodec{path, first, nullptr, 0};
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
