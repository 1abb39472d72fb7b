// Finds and loads the image codecs library (ImageCodecs.h) the first time it
// is needed, for the rest of the process.
//
// The library is $VORLANT_IMAGE_IO when that is set and not empty; else the
// installed one, in the module's folder (bin/vorlant finds
// lib/vorlant/vorlant-image-io.so); else, for a program run from the build
// tree, the one beside the program. The program's folder is that of
// /proc/self/exe, as for the module (ModuleLocation.h).
//
// Safe from any thread.
#ifndef VORLANT_TOOL_IO_IMAGE_CODEC_LOADER_H
#define VORLANT_TOOL_IO_IMAGE_CODEC_LOADER_H

#include "vorlant/io/ImageCodecs.h"

namespace vorlant {

// The file name of the library.
inline constexpr const char* kImageCodecsFile = "vorlant-image-io.so";

// The loaded library's table, loading it on the first call. Throws
// ModuleError naming the places looked at, or the file and the reason, when
// it cannot be found or loaded or belongs to another build; a later call
// tries again.
const ImageCodecTable& ImageCodecs();

// Sets the codecs' settings: at once when they are loaded, else as soon as
// they are. Until then they are OpenImageIO's default thread count,
// DefaultMemoryBudget() and the program's InterruptSignal.
void SetImageCodecSettings(const ImageCodecSettings& settings);

}  // namespace vorlant

#endif
