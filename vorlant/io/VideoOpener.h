// Opening a video file for reading, the one way every reader of this
// program does it: the reader of frames, the check of a video just written,
// the sound kept from an input and the look at an input's colour tags.
//
// Only local files are opened: a "file:" URL with only the file protocol
// allowed (for the file and anything it refers to) and only the demuxers of
// kVideoDemuxers, so a name that looks like an option, a URL or a playlist
// is still just a local file. The video is the first video stream that is
// not a cover picture. Its decoder is the codec's own, except for VP9 that
// keeps alpha in its second stream (Matroska's alpha_mode), which only
// libvpx's decoder reads.
#ifndef VORLANT_TOOL_IO_VIDEO_OPENER_H
#define VORLANT_TOOL_IO_VIDEO_OPENER_H

#include <string>

#include "vorlant/io/LibAvHandles.h"

namespace vorlant {

// Opens path's container; with stream_info also reads the start of its
// streams for what the headers do not say (rates, pixel formats). Returns 0
// or the library's error; on error input is left empty.
int OpenVideoContainer(const std::string& path, bool stream_info, LibAvInput& input);

// The index of the first video stream that is not a cover picture, or -1.
int FirstVideoStream(const AVFormatContext& input);

// True for a VP9 stream that carries alpha in its second stream.
bool HasVp9Alpha(const AVStream& stream);

// The decoder for the stream (above), or nullptr when this FFmpeg has none.
const AVCodec* VideoDecoderFor(const AVStream& stream);

// How the decoder runs: on one thread (the first frame comes out of the
// first packets) or on the codec's own threads, frames and slices.
enum class DecoderThreads { kOne, kCodecs };

// A video opened to its decoder.
struct OpenedVideo {
    // Where opening stopped; kOpened when every step succeeded.
    enum class Stop { kOpened, kContainer, kNoVideoStream, kNoDecoder, kOutOfMemory, kParameters, kDecoder };

    Stop stop = Stop::kContainer;
    int error = 0;  // the library's error for kContainer, kParameters, kDecoder
    LibAvInput input;
    int stream = -1;
    const AVCodec* decoder = nullptr;
    LibAvCodec codec;  // opened with the stream's parameters and time base
    bool vp9_alpha = false;

    AVStream& video() const { return *input->streams[stream]; }
};

// Opens path's container (with its stream info when stream_info), finds its
// video and opens its decoder. Never throws: what is set in the result is
// what the steps up to `stop` made.
OpenedVideo OpenVideo(const std::string& path, bool stream_info, DecoderThreads threads);

}  // namespace vorlant

#endif
