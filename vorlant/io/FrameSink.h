// Where rendered frames go: a numbered image sequence (PNG, TIFF or
// OpenEXR, one file per frame, each written under a temporary name and
// renamed when complete), one image file when one frame is rendered, or a
// video file (written whole under a temporary name, checked and renamed
// when the render completes). The output folder is locked (FolderLock) from
// Open until the sink is destroyed.
#ifndef VORLANT_TOOL_IO_FRAME_SINK_H
#define VORLANT_TOOL_IO_FRAME_SINK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/PF_World.h"
#include "refhost/convert/PixelConvert.h"
#include "vorlant/io/Video.h"

namespace vorlant {

struct SinkFormat {
    int width = 0;
    int height = 0;
    int bits = 8;
    Rate rate;
    VideoOptions video;  // for a video output
};

class FrameSink {
public:
    virtual ~FrameSink() = default;

    // True when Write may be called from several threads at once for
    // different frames; otherwise frames are written in order from one
    // thread.
    virtual bool RandomAccess() const = 0;

    // Checks that the sink can hold frames first to last, before anything is
    // made: a single image holds one frame. Throws UsageError.
    virtual void CheckRange(std::int64_t first, std::int64_t last) const {
        static_cast<void>(first);
        static_cast<void>(last);
    }

    // The files already present under the final names that frames first to
    // last will have (found by listing the folder once, whatever the range).
    // Throws OutputError when the folder exists but cannot be listed.
    virtual std::vector<std::string> Existing(std::int64_t first, std::int64_t last) const = 0;

    // Makes the folder, checks it can be written, locks it, refuses existing
    // outputs unless overwrite, removes temporary files that earlier runs
    // left in it. Throws OutputError (folder, locked by another render) or
    // UsageError (exists, name too long). Starts the encoder of a video.
    virtual void Open(std::int64_t first, std::int64_t last, bool overwrite) = 0;

    // Writes frame k (4-channel samples). Throws OutputError naming the file
    // and the system's reason.
    virtual void Write(std::int64_t k, const refhost::SampleImage& image) = 0;

    // Writes frame k from a world (the format's size and depth), as Write
    // does with the world's samples (WorldToSamples); a video converts the
    // world's pixels straight into the encoder's pictures. The world is only
    // read, and not kept after the call. Throws as Write does.
    virtual void WriteWorld(std::int64_t k, const PF_EffectWorld& world);

    // All frames written: completes the output (a video is checked and
    // renamed into place). Throws OutputError; nothing is then left.
    virtual void Finish() = 0;

    // The render stopped early; call once every Write has returned. Frames
    // of a sequence already in place stay; they are complete. A video is
    // removed, unless a stop signal has arrived (InterruptSignal()): then the
    // encoder finishes the container with the frames sent so far and the
    // file, once checked, is renamed into place. Never throws; what was kept
    // is told to ReportStopOutcome().
    virtual void Abort() = 0;
};

// A sink for path: a printf-style pattern with a .png, .tif, .tiff or .exr
// name, the same name without a number (one frame), or a .mp4, .mov, .mkv or
// .webm video. Throws UsageError for anything else, and for video options the
// container's codec does not take.
std::unique_ptr<FrameSink> MakeSink(const std::string& path, const SinkFormat& format);

}  // namespace vorlant

#endif
