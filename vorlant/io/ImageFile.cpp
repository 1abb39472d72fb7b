/*
 * Carries image reads, frame reads and encodes over to the codec library through ImageCodecs(),
 * and turns the error it returns into an exception on this side. Results come back through out
 * pointers, which are handed on only after Check has let the call pass. Writing encodes the whole
 * image in memory first and then puts the bytes in place through a TempFile. ConfigureImageLibrary
 * passes the other way what the codecs need from the program: limits, the signal test and the
 * clamping notice.
 */
#include "vorlant/io/ImageFile.h"


#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vorlant/io/ImageCodecLoader.h"
#include "vorlant/io/OutputFiles.h"
#include "vorlant/run/Errors.h"
#include "vorlant/run/Interrupt.h"
#include "vorlant/run/Warning.h"

namespace vorlant {
namespace {

// Raises what a codec call reported.
void Check(const ImageCodecError& error) {
    switch (error.kind) {
        case ImageCodecError::kNone:
            return;
        case ImageCodecError::kInput:
            throw InputError(error.message);
        case ImageCodecError::kOutput:
            throw OutputError(error.message);
        case ImageCodecError::kOutOfMemory:
            throw std::bad_alloc();
        case ImageCodecError::kInterrupted:
            throw Interrupted(error.signal);
        case ImageCodecError::kOther:
            break;
    }
    // Reached by kOther and by a kind outside the enum, so an unknown failure still throws instead
    // of passing for success.
    throw std::runtime_error(error.message);
}

}  // namespace

ImageHeader ReadImageHeader(const std::string& path) {
    ImageHeader header;
    Check(ImageCodecs().read_header(path, &header));
    return header;
}

refhost::SampleImage ReadImage(const std::string& path, const ImageHeader* expected) {
    refhost::SampleImage image;
    Check(ImageCodecs().read_image(path, expected, &image));
    return image;
}

int CountImageFrames(const std::string& path) {
    int frames = 0;
    Check(ImageCodecs().count_frames(path, &frames));
    return frames;
}

ImageFrameReader::ImageFrameReader(std::string path, const ImageHeader& first)
    : path_(std::move(path)), frames_(nullptr) {
    // Uses path_ because path has already been moved from. If Check throws here the object was
    // never constructed, so its destructor does not run.
    Check(ImageCodecs().open_frames(path_, first, &frames_));
}

ImageFrameReader::~ImageFrameReader() {
    if (frames_) ImageCodecs().close_frames(frames_);
}

refhost::SampleImage ImageFrameReader::Read(int k) {
    refhost::SampleImage image;
    Check(ImageCodecs().read_frame(frames_, k, &image));
    return image;
}

bool IsWritableImagePath(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a non-ASCII byte in a plain char can be.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png" || ext == ".tif" || ext == ".tiff" || ext == ".exr";
}

std::vector<unsigned char> EncodeImage(const std::string& format_path,
                                       const refhost::SampleImage& image) {
    std::vector<unsigned char> bytes;
    Check(ImageCodecs().encode(format_path, image, &bytes));
    return bytes;
}

void WriteImage(const std::string& path, const refhost::SampleImage& image) {
    // Encoding comes before the TempFile exists, so an image that cannot be encoded throws with no
    // output begun.
    const std::vector<unsigned char> bytes = EncodeImage(path, image);
    TempFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit(true);
}

namespace {

// Says once per run that values above 1 were lost, naming the first file:
// a sequence of OpenEXR frames would otherwise say it for every frame.
void NoteClamped(const char* path) {
    static std::atomic<bool> said{false};
    // exchange sets the flag and returns its old value in one step, so of several threads clamping
    // at once just one sees false and warns.
    if (said.exchange(true)) return;
    Warn(std::string(path) + ": values above 1 (brighter than white) are clamped to 1, in this "
         "and any other half or float frame that holds them");
}

}  // namespace

void ConfigureImageLibrary(int threads, std::uint64_t memory_budget) {
    SetImageCodecSettings(ImageCodecSettings{threads, memory_budget, &InterruptSignal, &NoteClamped});
}

}  // namespace vorlant
