// Writing a video file in this process: frames (worlds of 8 or 16 bits,
// straight alpha) converted with swscale into the codec's
// pictures, encoded on the codec's own threads and muxed into the container
// the final name's extension picks. The file is opened as a "file:" URL with
// only the file protocol allowed; every write, the trailer and the close are
// checked. The caller reserves the temporary name (TempFile), and commits it
// (fsync, close, rename) once Finish has returned.
#ifndef VORLANT_TOOL_IO_VIDEO_WRITER_H
#define VORLANT_TOOL_IO_VIDEO_WRITER_H

#include <cstdint>
#include <memory>
#include <string>

#include "host/PF_World.h"
#include "vorlant/io/Video.h"

namespace vorlant {

struct VideoFormat {
    int width = 0;
    int height = 0;
    int bits = 8;  // of the worlds given to Write
    Rate rate;
    VideoOptions options;
};

// Errors name the final file and the system's reason ("out/clip.mkv: cannot
// write: No space left on device"). One thread at a time.
class VideoWriter {
public:
    // Opens path for writing and starts the encoder. Throws OutputError, or
    // UsageError for a codec the container cannot hold.
    VideoWriter(const std::string& path, const std::string& final_path, const VideoFormat& format);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Encodes one frame (the format's size and depth); the world is only
    // read during the call. Throws OutputError.
    void Write(const PF_EffectWorld& world);

    // Drains the encoder, writes the container's end and closes the file,
    // then checks what was written: the file is not empty, it demuxes and
    // decodes, and it holds every frame sent. Throws OutputError.
    void Finish();

    // Frames sent to the encoder so far.
    std::int64_t frames_sent() const { return sent_; }

    // The codec the file is written with.
    VideoCodec codec() const { return codec_; }

private:
    struct State;
    void Drain(bool flush);
    void CheckWritten();

    std::string path_;
    std::string final_path_;
    VideoCodec codec_;
    std::int64_t sent_ = 0;
    std::unique_ptr<State> s_;
};

}  // namespace vorlant

#endif
