// The check of a video file just written, before it is renamed into place:
// it is not empty, its packets demux and number the frames sent, and its
// first frame decodes (which proves the stream's parameters). Every frame
// went through the encoder and muxer with each result checked, so decoding
// them all again would only repeat the encoder's work.
#ifndef VORLANT_TOOL_IO_VIDEO_CHECK_H
#define VORLANT_TOOL_IO_VIDEO_CHECK_H

#include <cstdint>
#include <string>

namespace vorlant {

// Checks the file at path (local, read with only the file protocol).
// Throws OutputError naming final_path ("the encoder wrote nothing", "the
// video written holds 2 frames of the 5 sent", "does not decode (...)").
void CheckVideoFile(const std::string& path, const std::string& final_path,
                    std::int64_t frames_sent);

}  // namespace vorlant

#endif
