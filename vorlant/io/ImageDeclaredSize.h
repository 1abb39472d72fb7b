// What an image file's header may declare: held, before any pixel memory
// is allocated, to what the file can hold at its compression's best ratio,
// or, for compressions without such a bound, to the memory budget; a JPEG
// also to a number of scans a real encoder writes. Internal to the image
// codecs library. Each check throws InputError naming the file.
#ifndef VORLANT_TOOL_IO_IMAGE_DECLARED_SIZE_H
#define VORLANT_TOOL_IO_IMAGE_DECLARED_SIZE_H

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <string>

namespace vorlant::codecs {

// Whether path names a JPEG file (by its extension).
bool IsJpegPath(const std::string& path);

// A JPEG's size and scans, from its markers, before the reader opens it (it
// decodes every scan of a progressive file as it opens it).
void CheckJpeg(const std::string& path, std::uint64_t file_size);

// A GIF's canvas, before the reader opens it (it allocates the canvas then).
void CheckGif(const std::string& path, std::uint64_t file_size);

// Any other format, from the open reader's header (JPEG files are checked
// by CheckJpeg instead).
void CheckDeclaredData(const std::string& path, const OIIO::ImageInput& in);

}  // namespace vorlant::codecs

#endif
