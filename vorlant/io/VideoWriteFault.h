// Faults a test can ask of the video writer through the environment
// variable VORLANT_TEST_VIDEO_FAULT, standing for an encoder or a disk that
// loses data while reporting success: "empty" (the finished file is cut to
// nothing) or "keep-frames=N" (only the first N frames reach the encoder).
// The check of the written file must catch both.
#ifndef VORLANT_TOOL_IO_VIDEO_WRITE_FAULT_H
#define VORLANT_TOOL_IO_VIDEO_WRITE_FAULT_H

#include <cstdint>

namespace vorlant {

struct VideoWriteFault {
    bool empty = false;
    std::int64_t keep_frames = -1;  // -1: every frame
};

// The fault the environment asks for; none without the variable.
VideoWriteFault VideoWriteFaultFromEnvironment();

}  // namespace vorlant

#endif
