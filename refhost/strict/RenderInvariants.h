// What a successful render leaves behind, checked on the strict host's
// records: the accumulation frame is the one world the module owns, and the
// output, the frame and the input agree as the Copy and Paste roles say.
// Header only, so the fuzzer shares it.
//
// The host's copy moves only the area two worlds have in common from (0, 0),
// and the frame takes the output's size when it is made but is kept while it
// matches the input's size, so the equalities hold over common areas:
// - Copy (Instance 1): the output equals the input over their common area,
//   and so does the frame;
// - Paste with Transfer up to 15 (Blend and the host's modes, the separator
//   included): the output equals the frame over the area common to the
//   input, the output and the frame;
// - Paste with a Classic mode (16 to 18): the output equals the frame when
//   all three have the same size and depth (otherwise the pass draws
//   nothing);
// - any other Transfer value draws nothing, and nothing is claimed.
#ifndef VORLANT_REFHOST_STRICT_RENDER_INVARIANTS_H
#define VORLANT_REFHOST_STRICT_RENDER_INVARIANTS_H

#include <algorithm>
#include <string>
#include <vector>

#include "refhost/strict/GuardedWorld.h"

namespace reliability {

inline std::string Shape(const PF_EffectWorld& w) {
    return std::to_string(w.width) + "x" + std::to_string(w.height) +
           ((w.world_flags & PF_WorldFlag_DEEP) ? " 16-bit" : " 8-bit");
}

// Returns an empty text when every invariant holds, else what failed.
inline std::string CheckRender(const PF_EffectWorld& input, const PF_EffectWorld& output,
                               const std::vector<PF_EffectWorld>& module_worlds, A_long instance,
                               A_long transfer) {
    using refhost::strict::SamePixelsOver;
    if (module_worlds.size() != 1) {
        return "the module owns " + std::to_string(module_worlds.size()) +
               " worlds after a render, not one frame";
    }
    const PF_EffectWorld& frame = module_worlds.front();
    const bool deep = (output.world_flags & PF_WorldFlag_DEEP) != 0;
    const bool frame_deep = (frame.world_flags & PF_WorldFlag_DEEP) != 0;
    const bool sized_as_output = frame.width == output.width && frame.height == output.height;
    const bool sized_as_input = frame.width == input.width && frame.height == input.height;
    if (frame_deep != deep || !(sized_as_output || sized_as_input)) {
        return "frame " + Shape(frame) + " after a render of " + Shape(input) + " into " +
               Shape(output);
    }
    const auto common = [](const PF_EffectWorld& a, const PF_EffectWorld& b) {
        return std::make_pair(std::min(a.width, b.width), std::min(a.height, b.height));
    };
    if (instance == 1) {
        const auto [ow, oh] = common(output, input);
        const auto [fw, fh] = common(frame, input);
        if (!SamePixelsOver(output, input, ow, oh)) return "Copy: output differs from the input";
        if (!SamePixelsOver(frame, input, fw, fh)) return "Copy: frame differs from the input";
        return {};
    }
    if (transfer <= 15) {
        const auto [w0, h0] = common(output, frame);
        const A_long w = std::min(w0, input.width);
        const A_long h = std::min(h0, input.height);
        if (!SamePixelsOver(output, frame, w, h)) {
            return "Paste, Transfer " + std::to_string(transfer) +
                   ": output and frame differ over their common area";
        }
        return {};
    }
    const bool input_deep = (input.world_flags & PF_WorldFlag_DEEP) != 0;
    if (transfer <= 18 && sized_as_output && sized_as_input && input_deep == deep &&
        !SamePixelsOver(output, frame, frame.width, frame.height)) {
        return "Paste, Transfer " + std::to_string(transfer) + ": output and frame differ";
    }
    return {};
}

}  // namespace reliability

#endif
