// Video files: which names are video, frame rates, and the choices an output
// video is written with. Reading is VideoReader (vorlant/io/VideoReader.h),
// writing VideoWriter (vorlant/io/VideoWriter.h), both through the FFmpeg
// libraries in this process, on local files only.
#ifndef VORLANT_TOOL_IO_VIDEO_H
#define VORLANT_TOOL_IO_VIDEO_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "vorlant/io/Rate.h"
#include "vorlant/io/ColourPolicy.h"

namespace vorlant {

// The path's extension in lower case, with its dot (".mp4"), or empty.
std::string LowerExtension(const std::string& path);

// True for the extensions read as video (.mp4 .mov .mkv .webm .avi .m4v
// .mxf, any case).
bool IsVideoPath(const std::string& path);

// True for the extensions the tool writes as video: .mp4, .mov, .mkv and
// .webm.
bool IsWritableVideoPath(const std::string& path);

enum class VideoCodec { kH264, kH265, kProresHq, kProres4444, kFfv1, kVp9 };

// "h264", "h265", "prores-hq", "prores-4444", "ffv1", "vp9".
const char* CodecName(VideoCodec codec);
std::optional<VideoCodec> ParseCodec(const std::string& name);

// True when the codec keeps alpha (ProRes 4444, FFV1, VP9).
bool CodecHasAlpha(VideoCodec codec);

// The sound an output video carries: the audio streams of the input video
// at path, from its frame first_frame on, whose frames the output shows one
// for one at rate (vorlant/io/VideoAudio.h).
struct AudioSource {
    std::string path;
    std::int64_t first_frame = 0;
    Rate rate;
};

// How an output video is encoded. Unset fields take the container's
// defaults: .mp4 H.264, .mov ProRes 4444, .mkv FFV1, .webm VP9.
struct VideoOptions {
    std::optional<VideoCodec> codec;
    std::optional<int> crf;      // H.264, H.265 (0-51), VP9 (0-63)
    std::optional<int> quality;  // ProRes: quantiser 1 (best) to 31
    // Under a frame's transparent parts, for a codec without alpha; red,
    // green, blue at 8 bits. Unset: black.
    std::optional<std::array<std::uint8_t, 3>> background;
    // Keep an input's audio (false: --no-audio).
    bool keep_audio = true;
    // The audio written beside the frames; none: a silent video.
    std::optional<AudioSource> audio;
    // The tags of the input whose pictures the frames carry unconverted:
    // its primaries and transfer are kept (OutputColour, ColourPolicy.h).
    std::optional<ColourTags> source_colour;

    // True when an option that only a video output takes is set (the audio
    // choices are not: an image output says that it holds no sound).
    bool any() const { return codec || crf || quality || background; }
};

// The codec path gets with options: the one asked for, when the container
// takes it, else the container's default. Throws UsageError naming the path
// for a codec the container cannot hold, or a --crf/--quality the codec does
// not take or out of its range.
VideoCodec ChooseCodec(const std::string& path, const VideoOptions& options);

// "#rrggbb", "rrggbb", "black", "white", "grey"/"gray", or "R,G,B" (0-255).
std::optional<std::array<std::uint8_t, 3>> ParseColour(const std::string& text);

}  // namespace vorlant

#endif
