// A composition as the tool renders it: its size, depth, frame range and
// rate, where it is written, and its layers, bottom to top, each with a
// source and an optional effect. A single-input render is a composition of
// one layer whose size, depth and length come from the input.
#ifndef VORLANT_TOOL_COMP_COMPOSITION_H
#define VORLANT_TOOL_COMP_COMPOSITION_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "refhost/sequence/Keyframes.h"
#include "vorlant/io/Rate.h"

namespace vorlant {

// The popups as the menu texts the module declares (comp/ControlNames.h),
// set on the instance by name.
struct EffectSettings {
    std::string instance = "Paste";
    std::string transfer = "Blend";
    std::string clear_to = "Transparent";
    // The Accumulation in percent: at least one keyframe, frames strictly
    // increasing, linear in between (refhost::KeyframeTrack).
    std::vector<refhost::Keyframe> accumulation = {refhost::Keyframe{0, 75.0}};
    // The trail buffer: effects naming the same buffer share one
    // accumulation frame, as every instance does in a host; empty is the
    // default buffer, shared by all effects that name none.
    std::string buffer;
};

struct Position {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

struct LayerSpec {
    std::string name;
    std::string source;               // a pattern, a still image or a video
    std::optional<Position> position;  // where the layer's centre sits; default centred
    std::optional<EffectSettings> effect;  // none: passed through
    // The composition frame that shows the source's first frame. Default: a
    // sequence's own first number (frame n of the composition shows file n),
    // any other source's first frame at the composition's first frame.
    std::optional<std::int64_t> start;
};

struct Composition {
    std::optional<int> width;   // default: the bottom layer's size
    std::optional<int> height;
    std::optional<int> depth;   // 8 or 16; default: the bottom layer's
    // The composition's frames. The first is where the trail starts (the
    // module's time 0); default: the latest start of the sequences (and of
    // layers with a start), at least 0, or 0 without any. The last defaults
    // to the last frame every source has.
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
    std::optional<Rate> rate;           // default: a video source's, else a GIF's, else 24
    std::string output;                 // where frames go; may be empty until -o
    std::vector<LayerSpec> layers;      // bottom first; at least one
    // Whose audio an output video keeps (render/VideoPlan.h), from the
    // layers' "audio" keys: the layer that says true (one at most), and
    // those that say false, whose audio is never kept. Without a true, the
    // first video layer's is kept.
    std::optional<std::size_t> audio_layer;
    std::vector<std::size_t> silent_layers;
};

// The Accumulation percent at frame k: linear between keyframes, the first
// keyframe's value before it, the last one's after it.
double AccumulationAt(const std::vector<refhost::Keyframe>& keys, std::int64_t k);

}  // namespace vorlant

#endif
