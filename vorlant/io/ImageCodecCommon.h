// The image codecs library's shared parts: helpers every codec file uses,
// and what the program set (ImageCodecSettings). Internal to the library
// (ImageCodecs.cpp, ImageDeclaredSize.cpp).
#ifndef VORLANT_TOOL_IO_IMAGE_CODEC_COMMON_H
#define VORLANT_TOOL_IO_IMAGE_CODEC_COMMON_H

#include <OpenImageIO/imageio.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "vorlant/run/Errors.h"

namespace vorlant::codecs {

std::string Lower(std::string text);

// The extension of path in lower case, with its dot (".png").
std::string Extension(const std::string& path);

// OpenImageIO's last message for this thread (the object's own first, then
// the global one), as one line. Both are retrieved so none stays pending.
template <typename Io>
std::string LibraryError(const Io* io) {
    std::string message = io ? io->geterror() : std::string();
    const std::string global = OIIO::geterror();
    if (message.empty()) message = global;
    message = OneLine(message);
    return message.empty() ? "unknown error" : message;
}

// Throws InputError "path: why".
[[noreturn]] void Fail(const std::string& path, const std::string& why);

// What the program set (ImageCodecSettings).
extern std::atomic<std::uint64_t> memory_budget;
extern std::atomic<int (*)()> interrupt_signal;
extern std::atomic<void (*)(const char*)> clamped_note;

// Throws Interrupted when the program was asked to stop: called between the
// parts of an image, so that a long decode ends within a fraction of a
// second.
void StopIfInterrupted();

}  // namespace vorlant::codecs

#endif
