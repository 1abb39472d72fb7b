// The frame rate of an animated GIF, from its frames' own delays (in
// hundredths of a second). A delay of 0 or 1 is shown as 10 by browsers and
// is taken as 10 here too. Uneven delays have no one rate: the most common
// delay sets it (the longest of those tied), and a note says so.
#ifndef VORLANT_TOOL_IO_RATE_OF_FRAMES_H
#define VORLANT_TOOL_IO_RATE_OF_FRAMES_H

#include <optional>
#include <string>
#include <vector>

#include "vorlant/io/Rate.h"

namespace vorlant {

struct FrameDelayRate {
    Rate rate;
    std::string note;  // for uneven delays: which delay was taken; else empty
};

// The rate of frames shown for these delays (hundredths of a second, one a
// frame); nothing for no frames.
std::optional<FrameDelayRate> RateOfDelays(const std::vector<int>& delays);

// The delays of the frames of the GIF at path, in order (0 for a frame
// without one); empty when the file is not a GIF or cannot be read. Reads
// the blocks' headers only.
std::vector<int> GifFrameDelays(const std::string& path);

}  // namespace vorlant

#endif
