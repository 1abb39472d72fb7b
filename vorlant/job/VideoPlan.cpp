/*
 * Decides which input video's sound and colour tags the output takes over. For sound, one pass
 * over the layers gathers the candidates and the default choice, and a chain of checks then ends
 * either in nothing or in a source with its frame offset. Colour tags depend on the first
 * qualifying video alone.
 */
#include "vorlant/job/VideoPlan.h"

#include <algorithm>

#include "vorlant/run/Warning.h"
#include "vorlant/io/FramePattern.h"
#include "vorlant/io/ImageFile.h"
#include "vorlant/io/VideoAudio.h"
#include "vorlant/io/VideoGamut.h"
#include "vorlant/io/VideoReader.h"
#include "vorlant/job/RenderLayers.h"

namespace vorlant {

std::optional<AudioSource> PlanAudio(const Composition& comp,
                                     const std::vector<std::unique_ptr<FrameSource>>& sources,
                                     const std::vector<std::int64_t>& starts, std::int64_t first,
                                     const Rate& rate, bool keep_audio) {
    if (!keep_audio) return std::nullopt;
    // The layers whose sources are videos with sound, and the one kept.
    std::vector<std::size_t> sounding;
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < comp.layers.size() && i < sources.size(); ++i) {
        const LayerSpec& layer = comp.layers[i];
        // A source given as a frame pattern is an image sequence here, even if its name passes as
        // a video path.
        if (!IsVideoPath(sources[i]->name()) || FramePattern::Parse(layer.source)) continue;
        const auto& silent = comp.silent_layers;
        // Skipped before it can be chosen or counted as sounding, so a silenced layer is neither
        // carried nor warned about.
        if (std::find(silent.begin(), silent.end(), i) != silent.end()) continue;
        if (!AudioStreamsOf(sources[i]->name()).empty()) sounding.push_back(i);
        // Set even when the video has no audio stream: a mute first video is still the choice, and
        // a later video's sound does not take its place.
        if (!chosen) chosen = i;
    }
    if (comp.audio_layer) chosen = *comp.audio_layer;
    if (!chosen) return std::nullopt;
    const bool has_sound =
        std::find(sounding.begin(), sounding.end(), *chosen) != sounding.end();
    // Runs before the has_sound check, so the other layers' sound is reported even when the chosen
    // layer has none.
    for (const std::size_t i : sounding) {
        if (i == *chosen) continue;
        Warn(LayerPrefix(comp.layers[i]) + sources[i]->name() +
             ": its audio is not written (an output keeps one layer's audio; \"audio\": true "
             "picks the layer)");
    }
    if (!has_sound) return std::nullopt;
    const FrameSource& source = *sources[*chosen];
    const std::string prefix = LayerPrefix(comp.layers[*chosen]) + source.name();
    const bool pattern = FramePattern::Parse(comp.output).has_value();
    if (pattern || !IsWritableVideoPath(FramePattern::Literal(comp.output))) {
        // An output that is neither is refused when the sink is made.
        const std::string image = pattern ? comp.output : FramePattern::Literal(comp.output);
        if (!IsWritableImagePath(image)) return std::nullopt;
        Warn(prefix + ": its audio is not written (" + comp.output +
             " is an image output, which holds no sound; write a video to keep it)");
        return std::nullopt;
    }
    const std::optional<Rate>& own = source.info().rate;
    // A source without a rate of its own cannot disagree; the output's rate stands in for it
    // below.
    if (own && !(*own == rate)) {
        Warn(prefix + ": its audio is not written: its frames are shown one for one at " +
             RateText(rate) + " fps, not its own " + RateText(*own) +
             ", so its sound would not stay in step");
        return std::nullopt;
    }
    // The offset is the source's own frame shown first: writing from frame 58 with the layer
    // starting at 10 gives 48, two seconds in at 24 fps.
    return AudioSource{source.name(), first - starts[*chosen], own.value_or(rate)};
}

std::optional<ColourTags> PlanColourTags(const std::vector<std::unique_ptr<FrameSource>>& sources) {
    for (const auto& source : sources) {
        if (!IsVideoPath(source->name()) || !source->info().rate) continue;
        const std::optional<ColourTags> tags = ReadVideoColourTags(source->name());
        // The first video decides: if its tags are missing or call for a conversion, later videos
        // are not tried.
        if (!tags || GamutConversion(*tags).active()) return std::nullopt;
        return tags;
    }
    return std::nullopt;
}

}  // namespace vorlant
