// Where a layer's frames come from: a numbered image sequence, a single
// still image (the same picture at every frame), an animated image (a GIF
// of several frames, read as a sequence) or a video file.
#ifndef VORLANT_TOOL_IO_FRAME_SOURCE_H
#define VORLANT_TOOL_IO_FRAME_SOURCE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlant/run/Errors.h"
#include "vorlant/io/OutputFiles.h"
#include "host/PF_World.h"
#include "refhost/convert/PixelConvert.h"
#include "vorlant/io/Video.h"

namespace vorlant {

struct SourceInfo {
    int width = 0;
    int height = 0;
    bool deep = false;  // the files hold more than 8 bits
    bool floating = false;  // half or float files, decoded through floats
    // None for a still: it never ends. For a video, counted before decoding
    // and so at most the frames that decode (see VideoInfo::frames); Read
    // throws SourceEnded where the stream really ends.
    std::optional<std::int64_t> frames;
    // False when frames is only an upper bound (a video whose container does
    // not list every frame): then only decoding finds the end.
    bool frames_exact = true;
    std::optional<Rate> rate;  // videos, and animated images (from their frames' delays)
    // A sequence's own number for its first frame (its lowest file number);
    // none for other sources, whose frames count from 0. Read, Check and
    // Files always take frames counted from 0.
    std::optional<std::int64_t> first_number;
};

// Read found that the source ends before the frame asked for: it has only
// frames() frames, fewer than its info said. Only a source whose length is
// known by decoding it all (a video) throws this; the render then ends at the
// last frame there is when no range was given, and reports it otherwise.
class SourceEnded : public InputError {
public:
    SourceEnded(const std::string& name, std::int64_t frames)
        : InputError(name + ": the video ends after " + std::to_string(frames) + " frames"),
          frames_(frames) {}
    std::int64_t frames() const { return frames_; }

private:
    std::int64_t frames_;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    const std::string& name() const { return name_; }
    const SourceInfo& info() const { return info_; }

    // True when Read may be called from several threads at once, for any
    // frames. Otherwise frames are read one at a time, in increasing order.
    virtual bool RandomAccess() const = 0;

    // Checks, from the files' headers, that frames first to last can be read:
    // they exist and have the first frame's size. Throws InputError naming the
    // file or frame.
    virtual void Check(std::int64_t first, std::int64_t last) = 0;

    // The depth frames will be converted to; a video decodes at 16 bits for
    // 16-bit work. Called before the first Read.
    virtual void SetWorkingDepth(bool deep) { (void)deep; }

    // Reads frame k. Throws SourceEnded when the source turns out to end
    // before k, InputError naming the file or frame for anything else.
    virtual refhost::SampleImage Read(std::int64_t k) = 0;

    // Reads frame k into world (the source's size, the working depth; every
    // pixel is written). The same pixels as Read converted with
    // SamplesToWorld; a video converts its pictures straight into the world.
    // Throws as Read does.
    virtual void ReadWorld(std::int64_t k, PF_EffectWorld& world);

    // The identities of the files frames first to last are read from.
    virtual std::vector<FileId> Files(std::int64_t first, std::int64_t last) const = 0;

protected:
    std::string name_;
    SourceInfo info_;
};

// Opens path: a printf-style pattern is a sequence (its frame 0 is the
// lowest number present, its first_number), a video extension a video, a GIF of several frames an
// animated image, anything else a still image.
// Throws InputError when nothing usable is there, UsageError for a malformed
// pattern.
std::unique_ptr<FrameSource> OpenSource(const std::string& path);

}  // namespace vorlant

#endif
