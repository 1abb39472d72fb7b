// Video files through the ffmpeg program, over pipes of raw frames. Paths
// are handed to ffmpeg as "file:" URLs with only the file protocol allowed,
// so a name that looks like an option, a URL or a playlist is still just a
// local file.
#ifndef VORLANT_TOOL_IO_VIDEO_H
#define VORLANT_TOOL_IO_VIDEO_H

#include <cstdint>
#include <memory>
#include <string>

#include "vorlant/io/ChildProcess.h"
#include "vorlant/io/PixelConvert.h"
#include "vorlant/io/Rate.h"

namespace vorlant {

// True for the extensions read as video (.mp4 .mov .mkv .webm .avi .m4v
// .mxf, any case).
bool IsVideoPath(const std::string& path);

// True for the extensions the tool writes as video: .mp4 (H.264, without
// alpha: frames are flattened onto black), .mov (ProRes 4444 with alpha) and
// .mkv (FFV1, lossless, with alpha).
bool IsWritableVideoPath(const std::string& path);

// The path of a program of the ffmpeg package. Throws InputError (reading)
// or OutputError (writing) that says how to install it when it is missing.
std::string FfmpegProgram(const char* name, bool for_output);

struct VideoInfo {
    int width = 0;
    int height = 0;
    // The frames the first video stream will show: its packets less those
    // the container marks to be decoded but not shown (an edit list's lead-in
    // after a cut made by stream copy). Counted without decoding, so it is
    // an upper bound: a decoder may still drop frames it cannot rebuild (the
    // lead-in of an open GOP in a container without edit lists), and only
    // decoding finds where the stream really ends.
    std::int64_t frames = 0;
    Rate rate;
    bool deep = false;  // more than 8 bits per channel
};

// Reads the first video stream's size, frame count and rate with ffprobe,
// which reads the packets' headers but decodes nothing. Throws InputError
// naming the file.
VideoInfo ProbeVideo(const std::string& path);

// Decodes frames one after another, as 4-channel samples of 8 or 16 bits.
// ffmpeg is told to stop at the first packet or frame it cannot decode
// whole, so damage is an error rather than a concealed picture.
class VideoReader {
public:
    VideoReader(const std::string& path, const VideoInfo& info, bool sixteen_bits);
    // Reads the next frame into image. Returns false at the clean end of the
    // stream (every frame decoded, ffmpeg succeeded); throws InputError
    // naming the file and frame, with ffmpeg's reason, when decoding fails.
    bool ReadNext(SampleImage& image);
    std::int64_t next() const { return next_; }

private:
    std::string path_;
    VideoInfo info_;
    int bits_;
    std::int64_t next_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

// Encodes frames into a file (a temporary name, renamed by the caller), in
// the container the final name's extension picks. Errors name the final
// file and, when ffmpeg reports one, the system's reason ("out/clip.mkv:
// cannot write: No space left on device (ffmpeg: ...)"). One thread at a
// time.
class VideoWriter {
public:
    // Starts ffmpeg writing to path, with the codec chosen by final_path's
    // extension. Throws OutputError.
    VideoWriter(const std::string& path, const std::string& final_path, int width, int height,
                int bits, Rate rate);
    // Sends one frame. Throws OutputError when ffmpeg has stopped.
    void Write(const SampleImage& rgba);
    // Ends the stream, waits for ffmpeg to finish the file (its trailer) and
    // checks what it wrote: the file is not empty, it decodes (ffprobe) and
    // holds every frame sent. Throws OutputError when ffmpeg failed, reported
    // a write error, or the check fails.
    void Finish();
    // Stops ffmpeg at once; the file it leaves is the caller's to remove.
    void Abort();

    // Frames sent to ffmpeg so far.
    std::int64_t frames_sent() const { return sent_; }

private:
    void CheckWritten();

    std::string path_;
    std::string final_path_;
    bool flatten_;  // the codec has no alpha: composite onto black
    std::int64_t sent_ = 0;
    std::unique_ptr<ChildProcess> process_;
    std::vector<std::uint8_t> scratch_;
};

}  // namespace vorlant

#endif
