// Picking the line that says what went wrong out of the FFmpeg libraries'
// error messages (captured in process, see LibAv.h, in the form the ffmpeg
// program prints them). A damaged stream gives lines such as
//
//   [h264 @ 0x55e6ae3e6000] error while decoding MB 1 2, bytestream 33
//   Error while decoding stream #0:0: Invalid data found when processing input
//       Last message repeated 11 times
//
// where the last line carries no information and the first says what the
// decoder found.
#ifndef VORLANT_TOOL_IO_FFMPEG_MESSAGES_H
#define VORLANT_TOOL_IO_FFMPEG_MESSAGES_H

#include <string>

namespace vorlant {

// The most telling line of ffmpeg's stderr text, as one line without
// ffmpeg's object addresses: the last message of a named component (a
// decoder, demuxer or encoder: "h264: error while decoding MB 1 2, ..."),
// else the last line that is not a repetition count. Empty when the text
// holds nothing but blanks and repetition counts.
std::string FfmpegReason(const std::string& stderr_text);

}  // namespace vorlant

#endif
