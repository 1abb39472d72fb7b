// What an output video takes from the input videos: the sound of one layer,
// and the colour tags of the first video layer's pictures where they are
// read without conversion.
//
// Sound: a video output carries the audio streams of one layer's video: the
// layer whose comp-file entry says "audio": true, else the first video
// layer (bottom first) that does not say "audio": false. Its sound covers
// the frames written (not the pre-roll), and is kept only where it stays in
// step with them.
#ifndef VORLANT_TOOL_JOB_VIDEO_PLAN_H
#define VORLANT_TOOL_JOB_VIDEO_PLAN_H

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vorlant/comp/Composition.h"
#include "vorlant/io/FrameSource.h"
#include "vorlant/io/Video.h"

namespace vorlant {

// The audio for comp's output, whose first written frame is `first` and
// whose frames are written at `rate`; starts[i] is layer i's start
// (Timeline.h). Nothing without keep_audio (--no-audio), for an output that
// is not a video, when the layer has no audio, or when the layer's video
// plays at another rate than its own (its frames are taken one for one, so
// its sound would drift). Each input sound that is not written, except
// through --no-audio or "audio": false, is told in a warning.
std::optional<AudioSource> PlanAudio(const Composition& comp,
                                     const std::vector<std::unique_ptr<FrameSource>>& sources,
                                     const std::vector<std::int64_t>& starts, std::int64_t first,
                                     const Rate& rate, bool keep_audio);

// The colour tags of the first video layer's pictures, when the tool reads
// them without converting their primaries or curve (VideoGamut.h); an
// output video then keeps its primaries and transfer (VideoWriter.h).
std::optional<ColourTags> PlanColourTags(const std::vector<std::unique_ptr<FrameSource>>& sources);

}  // namespace vorlant

#endif
