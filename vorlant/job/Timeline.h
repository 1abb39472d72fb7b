// Where each layer's source sits among the composition's frames.
//
// A sequence's frames keep their files' numbers: shot.1001.png is frame 1001
// of the composition unless its layer says otherwise (LayerSpec::start). A
// video's or an animated image's frame 0, without a start, is at the
// composition's first frame; a still is at every frame. The composition's
// first frame is where the trail starts: the module sees frame k at time
// (k - first) x time_step, so the accumulation restarts there, as at time 0
// in any host, whatever the frames are numbered.
#ifndef VORLANT_TOOL_JOB_TIMELINE_H
#define VORLANT_TOOL_JOB_TIMELINE_H

#include <cstdint>
#include <vector>

#include "vorlant/comp/Composition.h"
#include "vorlant/io/FrameSource.h"

namespace vorlant {

struct Timeline {
    std::int64_t first = 0;  // the composition's first frame
    std::int64_t last = 0;   // its last; for a video counted, not decoded (SourceInfo)
    // Per layer, bottom first: the composition frame of the source's frame 0.
    std::vector<std::int64_t> starts;
};

// Places comp's layers, whose sources' infos are given in the same order.
// Without comp.first, the first frame is the latest start among the layers
// that have one (sequences, layers with a start), and at least 0; without
// comp.last, the last is the last frame every source with an end has (the
// first frame when all are stills). Throws InputError when no frame is
// common to all layers, naming each layer's frames.
Timeline PlaceLayers(const Composition& comp, const std::vector<const SourceInfo*>& sources);

}  // namespace vorlant

#endif
