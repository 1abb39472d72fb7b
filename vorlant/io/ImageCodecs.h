// The boundary between the program and its image codecs.
//
// The codecs (OpenImageIO and the ~250 libraries it brings, OpenCV and GDAL
// among them) live in a library of their own, vorlant-image-io.so, that the
// program loads the first time it reads or writes an image file
// (ImageCodecLoader.h). Loading and setting up those libraries takes about a
// quarter of a second, which every run paid before, video-only renders and
// `--help` included.
//
// The library exports one C function, VorlantImageCodecs, that returns its
// table. The table's functions throw nothing: each returns an
// ImageCodecError, empty when it succeeded, and the program raises the
// matching error (ImageFile.cpp). The library and the program are built
// together; the table carries the build's version and the sizes of the types
// it passes, and the program refuses a library whose values differ.
#ifndef VORLANT_TOOL_IO_IMAGE_CODECS_H
#define VORLANT_TOOL_IO_IMAGE_CODECS_H

#include <cstdint>
#include <string>
#include <vector>

#include "refhost/convert/PixelConvert.h"
#include "vorlant/io/ImageFile.h"

namespace vorlant {

struct ImageCodecError {
    enum Kind {
        kNone,         // succeeded
        kInput,        // the file is missing, unreadable or unsuitable (InputError)
        kOutput,       // the image cannot be encoded (OutputError)
        kOutOfMemory,  // std::bad_alloc
        kInterrupted,  // a signal asked the program to stop (Interrupted)
        kOther,        // any other failure, message as what() said
    };
    Kind kind = kNone;
    std::string message;  // one line naming the file
    int signal = 0;       // kInterrupted: the signal's number
};

// What the codecs are told by the program (ConfigureImageLibrary).
struct ImageCodecSettings {
    int threads = 0;  // OpenImageIO's own threads; 0: its default
    // Bytes one decode may take when the file's compression sets no bound
    // on what a small file can declare; 0: no limit.
    std::uint64_t memory_budget = 0;
    // The signal that asked the program to stop, or 0 (InterruptSignal);
    // polled between parts of an image while it decodes. May be null.
    int (*interrupt_signal)() = nullptr;
    // Called with the file's path when a half or float image held values
    // above 1, clamped to 1 as it was read; from the reading thread. May be
    // null.
    void (*clamped)(const char* path) = nullptr;
};

// The frames of one animated file, open between reads (ImageFrameReader).
struct ImageFrameCodec;

// Interface version: changed whenever the table or a type it passes changes.
inline constexpr int kImageCodecsInterface = 3;

// The sizes of the types the table passes, as this build lays them out.
inline constexpr unsigned long kImageCodecsLayout =
    sizeof(std::string) + 100UL * sizeof(ImageHeader) + 10000UL * sizeof(refhost::SampleImage) +
    1000000UL * sizeof(std::vector<unsigned char>) + 100000000UL * sizeof(ImageCodecError) +
    10000000000UL * sizeof(ImageCodecSettings);

struct ImageCodecTable {
    int interface;         // kImageCodecsInterface
    unsigned long layout;  // kImageCodecsLayout
    const char* version;   // the project version it was built as

    // OpenImageIO's global options and the decoding limits
    // (ConfigureImageLibrary).
    void (*configure)(const ImageCodecSettings& settings);
    ImageCodecError (*read_header)(const std::string& path, ImageHeader* header);
    ImageCodecError (*read_image)(const std::string& path, const ImageHeader* expected,
                                  refhost::SampleImage* image);
    ImageCodecError (*count_frames)(const std::string& path, int* frames);
    ImageCodecError (*encode)(const std::string& format_path, const refhost::SampleImage& image,
                              std::vector<unsigned char>* bytes);
    // A reader of path's frames, opened on the first read; first is frame
    // 0's header. Owned by the caller until close_frames.
    ImageCodecError (*open_frames)(const std::string& path, const ImageHeader& first,
                                   ImageFrameCodec** frames);
    ImageCodecError (*read_frame)(ImageFrameCodec* frames, int k, refhost::SampleImage* image);
    void (*close_frames)(ImageFrameCodec* frames);
};

}  // namespace vorlant

// The name of the function the library exports.
#define VORLANT_IMAGE_CODECS_ENTRY "VorlantImageCodecs"
extern "C" const vorlant::ImageCodecTable* VorlantImageCodecs();

#endif
