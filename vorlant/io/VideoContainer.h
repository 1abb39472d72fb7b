// The containers the tool writes video into, by the final name's
// extension: the muxer, what it is told about the video stream so that
// players read it, and its options.
#ifndef VORLANT_TOOL_IO_VIDEO_CONTAINER_H
#define VORLANT_TOOL_IO_VIDEO_CONTAINER_H

#include <string>

#include "vorlant/io/LibAvHandles.h"
#include "vorlant/io/Video.h"

namespace vorlant {

// FFmpeg's muxer for the extension (".mp4" is "mp4"; Matroska for the rest
// but .mov and .webm).
const char* MuxerFor(const std::string& ext);

// Makes the muxer for a file at url whose final name has extension ext.
// Whatever the muxer opens itself (the MP4 muxer reopens the file to move
// its index to the front) is a local file too. Returns 0 or the library's
// error; out stays empty on error.
int StartContainer(const std::string& url, const std::string& ext, LibAvOutput& out);

// What the container says of a video stream of codec, once its parameters
// are set: H.265 outside Matroska as "hvc1" (what Apple's players read), and
// VP9 as keeping alpha.
void TagVideoStream(VideoCodec codec, const std::string& ext, AVStream& stream);

// The muxer's options for writing the header: an MP4's index at the front.
void SetMuxerOptions(const std::string& ext, LibAvOptions& options);

}  // namespace vorlant

#endif
