// Reading a video file's first video stream in this process: the FFmpeg
// demuxer and decoder (on the codec's own threads), the pictures converted
// straight into worlds of 8 or 16 bits. Only local files are
// opened ("file:" URLs, only the file protocol allowed, only the demuxers of
// the extensions IsVideoPath takes), so a name that looks like an option, a
// URL or a playlist is still just a local file, and a file cannot make the
// library open another one.
#ifndef VORLANT_TOOL_IO_VIDEO_READER_H
#define VORLANT_TOOL_IO_VIDEO_READER_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/PF_World.h"
#include "vorlant/io/Video.h"
#include "vorlant/io/ColourPolicy.h"

namespace vorlant {

struct VideoInfo {
    int width = 0;
    int height = 0;
    // The frames the stream will show, from the container's index without
    // reading the packets. Exact (frames_exact) where the index lists every
    // frame and marks those decoded but not shown (MP4 and MOV, whose edit
    // list hides a cut's lead-in); otherwise an upper bound from the
    // stream's length and rate. Only decoding finds where the stream really
    // ends: a decoder may still drop frames it cannot rebuild (the lead-in
    // of an open GOP in a container without edit lists).
    std::int64_t frames = 0;
    bool frames_exact = false;
    Rate rate;
    bool deep = false;   // more than 8 bits per channel
    bool alpha = false;  // the pictures carry alpha
    ColourTags colour;   // the stream's tags, as the file gives them
    std::string codec;   // the decoder's name ("h264", "libvpx-vp9")
};

// The colour tags of the first video stream of a video file, from its
// headers alone; nothing when it cannot be read (the reader says why).
std::optional<ColourTags> ReadVideoColourTags(const std::string& path);

// One pass through a video file, frame after frame. One thread at a time.
class VideoReader {
public:
    // Opens path and reads its headers. Throws InputError naming the file
    // ("clip.mp4: not a readable video (ffmpeg: ...)", "no video stream").
    explicit VideoReader(const std::string& path);
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    const VideoInfo& info() const;

    // Decodes the next frame into world (the video's size, either depth;
    // every pixel is written). Returns false at the clean end of the
    // stream, world then untouched. Damage is an error, not a concealed
    // picture: throws InputError naming the file and frame, with the
    // decoder's reason.
    bool ReadNext(PF_EffectWorld& world);

    // Skips the next frame: decoded (the frames after it may need it), not
    // converted. Returns false at the clean end of the stream.
    bool SkipNext();

    // The number of the frame ReadNext gives next.
    std::int64_t next() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace vorlant

#endif
