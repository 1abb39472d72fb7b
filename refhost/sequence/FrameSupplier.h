// Where a sequence renderer gets each frame's inputs from: the host's
// decoder, a cache, or frames made on the spot. The renderer asks for the
// frames it renders, pre-roll included, so a host that writes frames from
// `first` on never fetches or counts the frames before it itself.
//
// Order: a renderer that only moves forward (each Render at or after the
// last) asks for frames in increasing order, each once; a seek backwards
// with pre-roll asks again from the trail's start. A supplier that can only
// go forward (a video decoded ahead) is fine for a host that only renders
// forward. Thread: the renderer's; one call at a time.
#ifndef VORLANT_REFHOST_SEQUENCE_FRAME_SUPPLIER_H
#define VORLANT_REFHOST_SEQUENCE_FRAME_SUPPLIER_H

#include <cstdint>
#include <vector>

#include "host/PF_World.h"

namespace refhost {

class FrameSupplier {
public:
    virtual ~FrameSupplier() = default;

    // Fills inputs (one per layer, already sized) with frame k of every
    // layer: each of its layer's size, in the composition's depth, owned by
    // the supplier and kept valid until the next call to Frames. Returns
    // false when a layer has no frame k (its source has ended); nothing is
    // rendered for k then. Throws what getting the frames throws (an
    // interrupt, a decoding error); the renderer lets it through.
    virtual bool Frames(std::int64_t k, std::vector<const PF_EffectWorld*>& inputs) = 0;

    // Frame k was rendered as pre-roll: its output is not handed out. For
    // progress; by default nothing.
    virtual void Prerolled(std::int64_t /*k*/) {}
};

}  // namespace refhost

#endif
