// What every use of the FFmpeg libraries in this program shares: their log
// messages are captured (never printed raw) so that an error can carry the
// decoder's or muxer's own reason as part of one line, their error codes as
// text, and the options that keep them to local files.
#ifndef VORLANT_TOOL_IO_LIB_AV_H
#define VORLANT_TOOL_IO_LIB_AV_H

#include <string>

struct AVDictionary;

namespace vorlant {

// The demuxers of the extensions read as video. A file is never opened as a
// playlist, a concatenation list or an image pattern, whatever it holds.
inline constexpr const char* kVideoDemuxers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mxf";

// Routes the libraries' log to an internal buffer of the latest error
// messages; nothing reaches stderr. Safe to call from any
// thread, any number of times; every function here calls it.
void CaptureLibAvLog();

// Forgets the messages captured so far, so that a later LibAvReason() tells
// only of what follows. Messages from all threads share one buffer: with two
// videos open at once a reason may come from the other one.
void ClearLibAvLog();

// The most telling captured message, as one line ("h264: error while
// decoding MB 1 2, bytestream 33"), or empty.
std::string LibAvReason();

// " (ffmpeg: REASON)" for an error line, or empty when nothing was captured.
std::string LibAvSaid();

// True when the demuxer of `context` (an AVFormatContext) said that its
// file ends in the middle of its data, as a Matroska file cut short does: the
// demuxer then ends the stream as if it were complete, and only its log
// tells. Forget drops what was recorded for a context being closed.
bool LibAvEndedEarly(const void* context);
void ForgetLibAvContext(const void* context);

// The text of a library error code (AVERROR(ENOSPC) is "No space left on
// device").
std::string LibAvErrorText(int error);

// The URL a local path is opened under: "file:" + path, so that a name that
// looks like a URL, a protocol or an option is still a file.
std::string LocalFileUrl(const std::string& path);

// Options for opening: only the file protocol may be used, by the file
// itself and by anything it refers to. The caller frees *options.
void SetLocalOnly(AVDictionary** options);

}  // namespace vorlant

#endif
