// Where rendered frames go: a numbered image sequence (PNG or TIFF, one file
// per frame, each written under a temporary name and renamed when complete)
// or a video file (written whole under a temporary name, renamed when the
// render completes, removed when it does not).
#ifndef VORLANT_TOOL_IO_FRAME_SINK_H
#define VORLANT_TOOL_IO_FRAME_SINK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorlant/io/PixelConvert.h"
#include "vorlant/io/Video.h"

namespace vorlant {

struct SinkFormat {
    int width = 0;
    int height = 0;
    int bits = 8;
    Rate rate;
};

class FrameSink {
public:
    virtual ~FrameSink() = default;

    // True when Write may be called from several threads at once for
    // different frames; otherwise frames are written in order from one
    // thread.
    virtual bool RandomAccess() const = 0;

    // The files already present under the final names that frames first to
    // last will have (found by listing the folder once, whatever the range).
    virtual std::vector<std::string> Existing(std::int64_t first, std::int64_t last) const = 0;

    // Makes the folder, checks it can be written, refuses existing outputs
    // unless overwrite. Throws OutputError (folder) or UsageError (exists).
    // Starts the encoder of a video.
    virtual void Open(std::int64_t first, std::int64_t last, bool overwrite) = 0;

    // Writes frame k (4-channel samples). Throws OutputError.
    virtual void Write(std::int64_t k, const SampleImage& image) = 0;

    // All frames written: completes the output (renames a video into place).
    virtual void Finish() = 0;

    // The render stopped early: a video's temporary file is removed. Frames
    // of a sequence already in place stay; they are complete.
    virtual void Abort() = 0;
};

// A sink for path: a printf-style pattern with a .png, .tif or .tiff name,
// or a .mp4, .mov or .mkv video. Throws UsageError for anything else.
std::unique_ptr<FrameSink> MakeSink(const std::string& path, const SinkFormat& format);

}  // namespace vorlant

#endif
