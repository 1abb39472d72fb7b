/*
 * Settles one frame range and a start for each layer, in two passes matched by index across
 * layers, sources and starts. The first pass finds the latest start among the layers that have
 * one; the second can only then place the remaining layers, and narrows the end to the layer that
 * stops soonest.
 */
#include "vorlant/job/Timeline.h"

#include <algorithm>
#include <optional>
#include <string>

#include "vorlant/run/Errors.h"

namespace vorlant {
namespace {

std::string Frames(std::int64_t first, std::int64_t last) {
    return first == last ? "frame " + std::to_string(first)
                         : "frames " + std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

Timeline PlaceLayers(const Composition& comp, const std::vector<const SourceInfo*>& sources) {
    Timeline t;
    std::vector<std::optional<std::int64_t>> own(sources.size());
    std::optional<std::int64_t> latest;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        own[i] = comp.layers[i].start ? comp.layers[i].start : sources[i]->first_number;
        // Seeding with the first start found keeps a negative one as it is; the floor of 0 is
        // applied below, and not to a first frame the composition gives.
        if (own[i]) latest = std::max(latest.value_or(*own[i]), *own[i]);
    }
    t.first = comp.first.value_or(std::max<std::int64_t>(0, latest.value_or(0)));
    std::optional<std::int64_t> end;  // the last frame every source with an end has
    for (std::size_t i = 0; i < sources.size(); ++i) {
        t.starts.push_back(own[i].value_or(t.first));
        if (sources[i]->frames) {
            // Starts 1001 and 1010 with 20 and 5 frames give first = 1010 and last frames 1020 and
            // 1014, so the range ends at 1014.
            const std::int64_t layer_last = t.starts.back() + *sources[i]->frames - 1;
            end = std::min(end.value_or(layer_last), layer_last);
        }
    }
    t.last = comp.last ? *comp.last : end.value_or(t.first);
    // A last frame given by the composition is returned even if it lies before first; RunRender
    // refuses that with its own message.
    if (!comp.last && t.last < t.first) {
        std::string layers;
        for (std::size_t i = 0; i < sources.size(); ++i) {
            if (!sources[i]->frames) continue;
            const std::string name =
                comp.layers[i].name.empty() ? "the input" : "'" + comp.layers[i].name + "'";
            layers += (layers.empty() ? "" : ", ") + name + " " +
                      Frames(t.starts[i], t.starts[i] + *sources[i]->frames - 1);
        }
        throw InputError("no frame from " + std::to_string(t.first) +
                         " on is in every layer (" + layers + ")");
    }
    return t;
}

}  // namespace vorlant
