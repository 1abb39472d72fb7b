// The size a Matroska or WebM file declares for itself, read from its
// first bytes, checked against the size it has.
#ifndef VORLANT_TOOL_IO_VIDEO_MATROSKA_SIZE_H
#define VORLANT_TOOL_IO_VIDEO_MATROSKA_SIZE_H

#include <cstdint>
#include <string>

namespace vorlant {

// For a Matroska or WebM file whose Segment declares its size (as every
// muxer that can seek back writes it): the bytes it declares, when the file
// holds fewer. A file cut short ends inside its last cluster, and the
// demuxer would end the stream there as if it were whole. 0 otherwise;
// declared and size are set when it is not.
std::int64_t MatroskaShortfall(const std::string& path, std::int64_t& declared, std::int64_t& size);

}  // namespace vorlant

#endif
