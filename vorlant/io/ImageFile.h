// Image files through OpenImageIO, in straight alpha: nothing is
// premultiplied on read or unpremultiplied on write, so what a file stores
// is what a world holds (up to the depth mapping of PixelConvert.h).
//
// Only the reader that a file's extension names is tried, so a text file
// called .png is refused as a bad PNG rather than handed to every reader.
// Sizes are checked against the host's limits from the header, before any
// pixel memory is allocated, and against what the file can hold: a file
// smaller than its declared pixels at its compression's best ratio is
// damaged, and one whose compression has no such bound must decode within
// the memory budget (ConfigureImageLibrary). A JPEG's scans are counted
// before it is decoded. Pixels are read a part at a time, and a decode stops
// with Interrupted between parts once a signal has arrived
// (run/Interrupt.h).
//
// The codecs are in a library of their own, loaded by the first call that
// needs them (ImageCodecLoader.h); CheckImageSize and IsWritableImagePath
// need none. A library that cannot be loaded is a ModuleError.
//
// Safe to call from several threads at once on different files.
#ifndef VORLANT_TOOL_IO_IMAGE_FILE_H
#define VORLANT_TOOL_IO_IMAGE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "refhost/convert/PixelConvert.h"
#include "vorlant/run/Threads.h"

namespace vorlant {

struct ImageFrameCodec;

// Largest image the tool reads or makes: sides up to the host's world limit
// and at most this many pixels.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;

// Checks a width and height against the limits; returns an empty string when
// they are acceptable, else why not ("100000x100000 is larger than ...").
std::string CheckImageSize(std::int64_t width, std::int64_t height);

struct ImageHeader {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 to 4
    int bits = 8;      // 8 or 16: the samples as read
    // The file holds half or float samples (OpenEXR, float TIFF): they are
    // read as 16-bit samples, clamped to 0-1 (FloatSamples.h).
    bool floating = false;
};

// Reads and checks the header of path (its first frame). Throws InputError naming the file for
// a missing, empty, unreadable or damaged file, an unsupported pixel format
// or channel count, or a size beyond the limits; Interrupted when a signal
// arrives while a reader decodes as it opens the file (a progressive JPEG).
ImageHeader ReadImageHeader(const std::string& path);

// Reads the whole image (first subimage) in straight alpha. When expected
// is given, the file must have that width and height. Throws InputError
// naming the file (and the row of damaged data when the reader knows it),
// or Interrupted.
refhost::SampleImage ReadImage(const std::string& path, const ImageHeader* expected = nullptr);

// Most frames read from one animated file.
inline constexpr int kMaxImageFrames = 1 << 20;

// The frames of path: the subimages of a GIF (each one whole, as shown:
// OpenImageIO composes a frame with those before it), 1 for every other
// kind of file. Decodes every frame of a GIF. Throws InputError.
int CountImageFrames(const std::string& path);

// Reads the frames of an animated image file in order, keeping the file
// open between calls, so that reading frames 0 to n-1 decodes each once.
// One thread at a time.
class ImageFrameReader {
public:
    // first is the header of frame 0 (ReadImageHeader); every frame must
    // have its size.
    ImageFrameReader(std::string path, const ImageHeader& first);
    ~ImageFrameReader();
    ImageFrameReader(const ImageFrameReader&) = delete;
    ImageFrameReader& operator=(const ImageFrameReader&) = delete;

    // Frame k (0-based) in straight alpha; reading a frame before the last
    // one read reopens the file. Throws InputError naming the file.
    refhost::SampleImage Read(int k);

private:
    std::string path_;
    ImageFrameCodec* frames_;  // owned; closed by the destructor
};

// True when the tool can write files with this path's extension (.png,
// .tif, .tiff, .exr, any case).
bool IsWritableImagePath(const std::string& path);

// The file's bytes for image in the format that format_path's extension
// names (.png, .tif/.tiff or .exr), encoded in memory, so that the caller
// writes them with every system call checked. PNG and TIFF hold the samples
// as they are, 2- and 4-channel images with unassociated alpha; OpenEXR
// holds half floats with associated alpha (FloatSamples.h). Throws
// OutputError naming format_path.
std::vector<unsigned char> EncodeImage(const std::string& format_path, const refhost::SampleImage& image);

// Writes image to path in the format its extension names, replacing a file
// of that name, as outputs are written: under a temporary name, every write,
// the fsync, the close and the rename checked (TempFile, OutputFiles.h).
// Throws OutputError naming path and the system's reason.
void WriteImage(const std::string& path, const refhost::SampleImage& image);

// Sets OpenImageIO's global options: only the extension's reader is tried,
// and OpenImageIO's own thread fan-out is threads (1 when the program runs
// its own I/O workers). memory_budget bounds the pixels a file may declare
// when its compression sets no bound of its own (see ReadImage). Loads
// nothing: the options are kept until the codecs are loaded, or applied at
// once when they already are.
void ConfigureImageLibrary(int threads, std::uint64_t memory_budget = DefaultMemoryBudget());

}  // namespace vorlant

#endif
