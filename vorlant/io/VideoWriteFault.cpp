/*
 * Parses the test fault from the environment; unset or unrecognised text leaves the defaults.
 */
#include "vorlant/io/VideoWriteFault.h"

#include <cstdlib>
#include <string>

namespace vorlant {

VideoWriteFault VideoWriteFaultFromEnvironment() {
    VideoWriteFault fault;
    const char* text = std::getenv("VORLANT_TEST_VIDEO_FAULT");
    if (text == nullptr) return fault;
    const std::string t = text;
    if (t == "empty") fault.empty = true;
    // The prefix is 12 characters, so "keep-frames=3" gives 3.
    if (t.rfind("keep-frames=", 0) == 0) fault.keep_frames = std::atoll(t.c_str() + 12);
    return fault;
}

}  // namespace vorlant
