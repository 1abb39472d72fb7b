/*
 * Registers an OBS input source that draws reproducible pseudo-random pictures and keeps a record
 * of them. Each Tick counts and stores the frame time; the first Render after it builds the
 * picture for that time, uploads it and files it by seed in a map that all sources share under one
 * lock, and further draws in the same tick reuse the texture. A test reads the record with ShownBy
 * and can rebuild the same bytes with Pattern.
 */
#include "tests/obs/TestSource.h"

#include <obs-module.h>

#include <cmath>
#include <mutex>

#include "tests/obs/ObsRuntime.h"

namespace obstest {
namespace {

// OBS draws on its graphics thread while a test reads from its own, so each access to the map
// below takes this lock.
std::mutex shown_lock;
// By seed, then by frame time in nanoseconds. Two sources with one seed would overwrite each
// other's entries.
std::map<int, std::map<std::uint64_t, Shown>> shown_by_seed;

// Each step can be undone (a shift folded in, or an odd multiplier modulo 2^32), so different
// inputs give different results.
std::uint32_t Hash(std::uint32_t v) {
    v ^= v >> 16;
    v *= 0x7feb352du;
    v ^= v >> 15;
    v *= 0x846ca68bu;
    v ^= v >> 16;
    return v;
}

struct Source {
    obs_source_t* context = nullptr;
    int seed = 0;
    int pictures = 0;
    std::uint64_t ticks = 0;
    std::uint64_t tick_time = 0;
    std::uint64_t drawn_tick = 0;
    bool drawn = false;
    gs_texture_t* texture = nullptr;
};

void* Create(obs_data_t* settings, obs_source_t* context) {
    auto* source = new Source;
    source->context = context;
    source->seed = static_cast<int>(obs_data_get_int(settings, kSeedKey));
    // Asks whether the key was set, not whether it is nonzero, so that 0 can be chosen as the seed
    // of the pictures.
    source->pictures = obs_data_has_user_value(settings, kPicturesKey)
                           ? static_cast<int>(obs_data_get_int(settings, kPicturesKey))
                           : source->seed;
    return source;
}

void Destroy(void* data) {
    auto* source = static_cast<Source*>(data);
    // Graphics objects may only be touched inside the graphics context, which is entered here for
    // the texture's release.
    obs_enter_graphics();
    gs_texture_destroy(source->texture);
    obs_leave_graphics();
    delete source;
}

void Tick(void* data, float) {
    auto* source = static_cast<Source*>(data);
    ++source->ticks;
    source->tick_time = obs_get_video_frame_time();
}

void Render(void* data, gs_effect_t*) {
    auto* source = static_cast<Source*>(data);
    // Made at the first draw, when the graphics context is current. If it fails, nothing is drawn
    // or recorded and the next draw tries again.
    if (!source->texture) {
        source->texture =
            gs_texture_create(kFrameWidth, kFrameHeight, GS_RGBA, 1, nullptr, GS_DYNAMIC);
        if (!source->texture) return;
    }
    if (!source->drawn || source->drawn_tick != source->ticks) {
        // Last drawn in tick 7 and now in tick 8 is no gap; now in tick 9 it is one, since 7 + 1
        // is not 9.
        const bool after_gap = !source->drawn || source->drawn_tick + 1 != source->ticks;
        // The video frame's number, so that sources made a tick apart still
        // show the same pictures in the same frames.
        const auto picture = static_cast<std::uint32_t>(
            source->tick_time / (std::uint64_t{1000000000} / kFps));
        const std::vector<std::uint8_t> pixels = Pattern(source->pictures, picture);
        gs_texture_set_image(source->texture, pixels.data(), kFrameWidth * 4u, false);
        source->drawn = true;
        source->drawn_tick = source->ticks;
        std::lock_guard<std::mutex> lock(shown_lock);
        shown_by_seed[source->seed][source->tick_time] = {picture, after_gap};
    }
    // With sRGB writing on, the GPU would convert the colours and the bytes would no longer be
    // Pattern's. The earlier state is put back at the end.
    const bool srgb = gs_framebuffer_srgb_enabled();
    gs_enable_framebuffer_srgb(false);
    gs_blend_state_push();
    // Source times one plus target times zero: the target takes the picture's bytes, alpha
    // included, whatever was there before.
    gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), source->texture);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(source->texture, 0, 0, 0);
    gs_blend_state_pop();
    gs_enable_framebuffer_srgb(srgb);
}

std::uint32_t Width(void*) { return kFrameWidth; }
std::uint32_t Height(void*) { return kFrameHeight; }
const char* Name(void*) { return "Vorlant test frames"; }

}  // namespace

void RegisterTestSource() {
    obs_source_info info{};
    info.id = kTestSourceId;
    info.type = OBS_SOURCE_TYPE_INPUT;
    // It draws with its own effect and blending.
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    info.get_name = Name;
    info.create = Create;
    info.destroy = Destroy;
    info.video_tick = Tick;
    info.video_render = Render;
    info.get_width = Width;
    info.get_height = Height;
    obs_register_source(&info);
}

std::vector<std::uint8_t> Pattern(int seed, std::uint32_t k) {
    return Pattern(seed, k, kFrameWidth, kFrameHeight);
}

std::vector<std::uint8_t> Pattern(int seed, std::uint32_t k, std::uint32_t width,
                                  std::uint32_t height) {
    // Widened before multiplying, so that the byte count is not worked out in 32 bits.
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4u);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Depends on nothing but the arguments. For seed 1, picture 2, the top left pixel
            // hashes 7921 x 65599 = 519609679.
            const std::uint32_t h = Hash((static_cast<std::uint32_t>(seed) * 7919u + k) * 65599u +
                                         y * width + x);
            // The low two bits choose the alpha: 0 is transparent, 1 opaque, and 2 or 3 take it
            // from bits 2 to 9, so about half the pixels are free to be translucent.
            const std::uint32_t kind = h & 3u;
            const double alpha = kind == 0 ? 0.0 : kind == 1 ? 255.0 : static_cast<double>((h >> 2) & 255u);
            std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4u];
            for (int c = 0; c < 3; ++c) {
                // Seven bits per channel, from bits 10, 17 and 24 up, clear of those used for
                // alpha. Doubling gives even values up to 254; the first channel adds 1 in odd
                // columns, so it can reach 255.
                const double straight = static_cast<double>((h >> (10 + 7 * c)) & 127u) * 2.0 +
                                        (c == 0 ? static_cast<double>(x & 1u) : 0.0);
                // Premultiplied and rounded: 200 under alpha 128 gives 100.39, stored as 100. A
                // colour therefore never exceeds its alpha.
                p[c] = static_cast<std::uint8_t>(std::lround(straight * alpha / 255.0));
            }
            p[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    return pixels;
}

std::map<std::uint64_t, Shown> ShownBy(int seed) {
    std::lock_guard<std::mutex> lock(shown_lock);
    // Returns a copy, which stays valid after the lock is released. A seed that drew nothing gives
    // an empty map.
    return shown_by_seed[seed];
}

void ForgetShown() {
    std::lock_guard<std::mutex> lock(shown_lock);
    shown_by_seed.clear();
}

}  // namespace obstest
