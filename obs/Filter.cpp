/*
 * Turns OBS's source callbacks into calls on a Filter object and builds the settings dialog. An
 * update is parsed into pending_ under a lock; the next draw takes it in Apply, which joins or
 * changes the buffer's session and sets the controls. Render then either runs Process (parent to
 * texture, to memory, through the module, back to a texture) or reuses the last result, and
 * DrawOutput puts it on the canvas. When a step fails, the source shows unfiltered. State()
 * supplies menus, buffers and pixel settings, so it has to exist before the callbacks run.
 */
#include "obs/Filter.h"

#include <obs-module.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "obs/FrameTransfer.h"
#include "obs/Plugin.h"
#include "obs/Settings.h"
#include "obs/TrailClock.h"
#include "refhost/world/World.h"

namespace vorlant_obs {
namespace {

// Runs f, logging what it throws as one line; returns whether it ran
// through. Nothing thrown ever reaches libobs.
template <typename F>
bool Guarded(const char* what, F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        Log(LOG_WARNING, std::string(what) + ": " + e.what());
    } catch (...) {
        Log(LOG_WARNING, std::string(what) + ": unknown error");
    }
    return false;
}

StoredSettings ReadStored(obs_data_t* data) {
    StoredSettings stored;
    const auto text = [&](const char* key) {
        const char* value = obs_data_get_string(data, key);
        return std::string(value ? value : "");
    };
    stored.instance = text(kInstanceKey);
    stored.transfer = text(kTransferKey);
    stored.accumulation = obs_data_get_double(data, kAccumulationKey);
    stored.clear_to = text(kClearToKey);
    stored.buffer = text(kBufferKey);
    return stored;
}

// Whether the canvas's output keeps more than 8 bits a channel.
bool DeepCanvas() {
    obs_video_info info{};
    if (!obs_get_video_info(&info)) return false;
    switch (info.output_format) {
    case VIDEO_FORMAT_I010:
    case VIDEO_FORMAT_P010:
    case VIDEO_FORMAT_I210:
    case VIDEO_FORMAT_I412:
    case VIDEO_FORMAT_YA2L:
        return true;
    default:
        return false;
    }
}

class Filter {
public:
    Filter(obs_source_t* context, obs_data_t* settings) : context_(context) {
        // The defaults go in first because Parse falls back on parsed_ for values it cannot use.
        // If Apply cannot join the session, that is only logged and the filter has no effect
        // instance.
        parsed_ = DefaultControls(State().menus);
        Parse(settings);
        Apply();
    }

    ~Filter() {
        Guarded("cannot end the filter", [&] { Detach(); });
        // Graphics objects can only be freed inside the graphics context. The pointers are still
        // null when the filter never drew, which the destroy calls accept.
        obs_enter_graphics();
        gs_texrender_destroy(texrender_);
        gs_stagesurface_destroy(stage_);
        gs_texture_destroy(output_);
        obs_leave_graphics();
    }

    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    void Update(obs_data_t* settings) { Parse(settings); }

    void Tick(float seconds) { clock_.Tick(seconds); }

    // OBS may call this from another thread than the graphics thread.
    void Show() { shown_again_ = true; }

    void Render() {
        obs_source_t* target = obs_filter_get_target(context_);
        obs_source_t* parent = obs_filter_get_parent(context_);
        const std::uint32_t width = target ? obs_source_get_base_width(target) : 0;
        const std::uint32_t height = target ? obs_source_get_base_height(target) : 0;
        // Without a target, a parent or a size there is nothing to process, so OBS is told to pass
        // over the filter. Returning here leaves pending settings and the shown-again flag for a
        // later draw.
        if (!target || !parent || width == 0 || height == 0) {
            obs_source_skip_video_filter(context_);
            return;
        }
        // Settings come before the clock: changing buffers restarts clock_, and BeginDraw has to
        // see that restart in this same draw.
        Apply();
        // The exchange reads and clears the flag in one step, so a Show from another thread is
        // either taken now or kept for the next draw.
        if (shown_again_.exchange(false)) clock_.Restart();
        const TrailClock::Draw draw = clock_.BeginDraw();
        const bool deep = DeepCanvas();
        // The kept texture is reused only if the last attempt succeeded at this size and depth. A
        // second draw in a tick at 1920x1080 reuses it, while one at 1280x720 processes again even
        // though draw.fresh is false. After a failure shown_ is false, so the next draw tries
        // again.
        if (draw.fresh || !shown_ || width != shown_width_ || height != shown_height_ ||
            deep != shown_deep_) {
            shown_ = Process(target, parent, width, height, deep, draw.frame);
            shown_width_ = width;
            shown_height_ = height;
            shown_deep_ = deep;
        }
        if (!shown_) {
            obs_source_skip_video_filter(context_);
            return;
        }
        DrawOutput(width, height);
    }

private:
    // Reads the settings for the next draw; a value that cannot be used
    // keeps the one read before.
    void Parse(obs_data_t* settings) {
        std::vector<std::string> warnings;
        const StoredSettings stored = ReadStored(settings);
        {
            // parsed_ is both the fallback and the result, so reading and replacing it stay under
            // one lock. pending_ is overwritten, not queued: of two updates between draws only the
            // second is applied.
            std::lock_guard<std::mutex> lock(pending_lock_);
            parsed_ = ParseSettings(stored, State().menus, parsed_, warnings);
            pending_ = parsed_;
        }
        for (const std::string& line : warnings) {
            Log(LOG_WARNING, std::string(obs_source_get_name(context_)) + ": " + line);
        }
    }

    // Takes the latest settings into the effect instance: another buffer's
    // session when the name changed (the trail starts over), then the
    // control values.
    void Apply() {
        std::optional<ControlSettings> next;
        {
            std::lock_guard<std::mutex> lock(pending_lock_);
            // Swapping with an empty optional takes the settings and clears pending_ together. The
            // lock ends with this block, before the session work, so Parse does not have to wait
            // for the module.
            next.swap(pending_);
        }
        if (!next) return;
        Guarded("cannot apply the settings", [&] {
            // No effect instance means the first call or an earlier attempt that failed; either
            // way the filter joins afresh. With an unchanged buffer name the instance stays and
            // only the control values below are set.
            if (!effect_ || next->buffer != buffer_) {
                Detach();
                refhost::SharedSession& shared = State().buffers.Buffer(next->buffer);
                shared.Join();
                // Recorded right after Join and before NewInstance can throw, so that a later
                // Detach still balances this Join.
                shared_ = &shared;
                buffer_ = next->buffer;
                auto access = shared.Lock();
                effect_ = access->NewInstance();
                clock_.Restart();
            }
            auto access = shared_->Lock();
            ApplyControls(*access, *effect_, *next);
        });
    }

    // Leaves the buffer's session, destroying the effect instance first.
    void Detach() {
        if (shared_ == nullptr) return;
        refhost::SharedSession* shared = shared_;
        shared_ = nullptr;
        if (effect_) {
            // The instance is destroyed under the session lock, which this block gives back before
            // Leave.
            auto access = shared->Lock();
            effect_.reset();
        }
        shared->Leave();
    }

    // Renders the parent into texrender_, the module's result into output_.
    bool Process(obs_source_t* target, obs_source_t* parent, std::uint32_t width,
                 std::uint32_t height, bool deep, std::int32_t frame) {
        if (!effect_ || shared_ == nullptr) return false;
        const gs_color_format format = deep ? GS_RGBA16 : GS_RGBA;
        if (!Textures(width, height, format)) return false;
        if (!RenderParent(target, parent, width, height)) return false;
        if (!Worlds(width, height, deep)) return false;

        // The conversions run on the pixel threads too.
        refhost::PixelSettingsScope scope(State().pixels);
        if (!DownloadToWorld(stage_, gs_texrender_get_texture(texrender_), *input_)) {
            WarnOnce("cannot read the source's frame back from the graphics card");
            return false;
        }

        PF_Err err = PF_Err_NONE;
        std::string message;
        const bool ran = Guarded("cannot render", [&] {
            auto access = shared_->Lock();
            err = access->Render(*effect_, *input_, *output_world_, frame);
            // Read while the lock is still held, since another filter on the same buffer could
            // otherwise render in between and the text might belong to that render.
            if (err != PF_Err_NONE) message = access->LastMessage();
        });
        if (!ran) return false;
        if (err != PF_Err_NONE) {
            WarnOnce("render failed with code " + std::to_string(err) +
                     (message.empty() ? "" : ": " + message) +
                     "; the source shows unfiltered while it fails");
            return false;
        }
        warned_ = false;
        UploadFromWorld(*output_world_, upload_.data(), upload_row_bytes_, output_);
        return true;
    }

    // Makes the graphics objects fit the frame. texrender_ has a fixed format but takes its size
    // at each begin, so going from 1920x1080 to 1280x720 in GS_RGBA keeps it, while stage_ and
    // output_ are replaced. A failed creation leaves a null pointer, so the next call tries again.
    bool Textures(std::uint32_t width, std::uint32_t height, gs_color_format format) {
        if (texrender_ && format_ != format) {
            gs_texrender_destroy(texrender_);
            texrender_ = nullptr;
        }
        if (!texrender_) texrender_ = gs_texrender_create(format, GS_ZS_NONE);
        const bool same = format_ == format && width_ == width && height_ == height;
        if (!same || !stage_ || !output_) {
            gs_stagesurface_destroy(stage_);
            gs_texture_destroy(output_);
            stage_ = gs_stagesurface_create(width, height, format);
            output_ = gs_texture_create(width, height, format, 1, nullptr, GS_DYNAMIC);
            format_ = format;
            width_ = width;
            height_ = height;
        }
        if (!texrender_ || !stage_ || !output_) {
            WarnOnce("cannot make the filter's textures");
            return false;
        }
        return true;
    }

    bool RenderParent(obs_source_t* target, obs_source_t* parent, std::uint32_t width,
                      std::uint32_t height) {
        // gs_texrender_begin refuses to start again after a finished render until this reset.
        gs_texrender_reset(texrender_);
        // The parent's pixels exactly as it draws them: no blending with the
        // cleared texture.
        gs_blend_state_push();
        gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
        const bool begun = gs_texrender_begin(texrender_, width, height);
        if (begun) {
            vec4 clear;
            vec4_zero(&clear);
            gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
            gs_ortho(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -100.0f,
                     100.0f);
            const std::uint32_t flags = obs_source_get_output_flags(target);
            const bool custom_draw = (flags & OBS_SOURCE_CUSTOM_DRAW) != 0;
            const bool async = (flags & OBS_SOURCE_ASYNC) != 0;
            // A plain source only draws its texture and needs the default render to set up an
            // effect around it. Another filter in the chain, a custom-drawing source and an async
            // source go through the general call instead.
            if (target == parent && !custom_draw && !async) {
                obs_source_default_render(target);
            } else {
                obs_source_video_render(target);
            }
            gs_texrender_end(texrender_);
        }
        gs_blend_state_pop();
        if (!begun) WarnOnce("cannot render the source into a texture");
        return begun;
    }

    // Keeps the worlds while size and depth stay the same, so steady frames allocate nothing here;
    // a change makes new worlds and a new upload buffer.
    bool Worlds(std::uint32_t width, std::uint32_t height, bool deep) {
        if (input_->data != nullptr && input_->width == static_cast<A_long>(width) &&
            input_->height == static_cast<A_long>(height) && refhost::IsDeep(*input_) == deep) {
            return true;
        }
        return Guarded("cannot make the frame's worlds", [&] {
            const A_long w = static_cast<A_long>(width);
            const A_long h = static_cast<A_long>(height);
            input_ = refhost::OwnedWorld(w, h, deep);
            output_world_ = refhost::OwnedWorld(w, h, deep);
            // Four channels of one or two bytes, rows without padding: a width of 1920 gives 7680
            // bytes a row for 8 bits and 15360 for 16.
            upload_row_bytes_ = static_cast<std::size_t>(width) * (deep ? 8u : 4u);
            upload_.assign(upload_row_bytes_ * height, 0);
        });
    }

    void DrawOutput(std::uint32_t width, std::uint32_t height) {
        // The texture holds premultiplied colour, written as the canvas
        // takes it: no sRGB conversion on the way.
        const bool srgb = gs_framebuffer_srgb_enabled();
        gs_enable_framebuffer_srgb(false);
        gs_blend_state_push();
        // The colour already carries its alpha, so the source factor is one. Half-opaque red (128,
        // 0, 0, alpha 128) over white gives red 128 + 127 = 255 and green 0 + 127 = 127;
        // multiplying by alpha again would darken it.
        gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
        gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
        gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), output_);
        while (gs_effect_loop(effect, "Draw")) {
            gs_draw_sprite(output_, 0, width, height);
        }
        gs_blend_state_pop();
        gs_enable_framebuffer_srgb(srgb);
    }

    // Logs the first failure only, as one that lasts would otherwise add a line at every draw.
    // Process clears warned_ after a good frame, so a later failure is logged again.
    void WarnOnce(const std::string& line) {
        if (warned_) return;
        warned_ = true;
        Log(LOG_WARNING, std::string(obs_source_get_name(context_)) + ": " + line);
    }

    obs_source_t* context_;

    // Settings from Update, for the graphics thread.
    std::mutex pending_lock_;
    ControlSettings parsed_;                  // the settings last read
    std::optional<ControlSettings> pending_;  // read and not yet applied
    std::atomic<bool> shown_again_{false};

    // The graphics thread's state (and the constructor's and destructor's).
    std::string buffer_;
    // Non-null while this filter has a Join still to be balanced by Leave; the session itself is
    // reached through State().buffers and not owned here.
    refhost::SharedSession* shared_ = nullptr;
    std::unique_ptr<refhost::EffectInstance> effect_;
    TrailClock clock_;
    refhost::OwnedWorld input_;
    refhost::OwnedWorld output_world_;
    std::vector<std::uint8_t> upload_;
    std::size_t upload_row_bytes_ = 0;
    gs_texrender_t* texrender_ = nullptr;
    gs_stagesurf_t* stage_ = nullptr;
    gs_texture_t* output_ = nullptr;
    gs_color_format format_ = GS_UNKNOWN;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    // Whether output_ holds a usable frame. The three fields below give the size and depth at the
    // last return from Process, failed or not.
    bool shown_ = false;
    std::uint32_t shown_width_ = 0;
    std::uint32_t shown_height_ = 0;
    bool shown_deep_ = false;
    bool warned_ = false;
};

// The menus as an OBS list: the module's menu texts shown, the stored
// spellings as values.
void AddMenu(obs_property_t* list, const refhost::PopupMenu& menu) {
    // Popup values are 1-based, so the loop runs from 1 to Count inclusive. Separators are not
    // choices: with A, a separator and B, the values 1 and 3 are added.
    for (A_long value = 1; value <= menu.Count(); ++value) {
        if (menu.IsSeparator(value)) continue;
        obs_property_list_add_string(list, menu.Text(value).c_str(),
                                     Spelling(menu, value).c_str());
    }
}

const char* FilterName(void*) { return obs_module_text("VorlantFilter"); }

// Greys out the settings the module disables for the chosen Instance and
// Transfer, asking it through a scratch instance of the shared buffer's
// session (the buffer's trail is not touched: the instance never renders).
bool UpdateEnabled(obs_properties_t* props, obs_property_t*, obs_data_t* settings) {
    Guarded("cannot ask which settings apply", [&] {
        const Menus& menus = State().menus;
        std::vector<std::string> warnings;
        // Values that cannot be used fall back to the defaults here, since this callback is given
        // no filter whose last values could serve.
        const ControlSettings controls =
            ParseSettings(ReadStored(settings), menus, DefaultControls(menus), warnings);
        refhost::SharedSession& shared = State().buffers.Buffer("");
        shared.Join();
        EnabledSettings enabled;
        try {
            // scratch is declared after access, so it is destroyed first, while the lock is held.
            // Both are gone before Leave runs, on the normal path and when an exception unwinds
            // into the catch.
            auto access = shared.Lock();
            std::unique_ptr<refhost::EffectInstance> scratch = access->NewInstance();
            ApplyControls(*access, *scratch, controls);
            enabled = ReadEnabled(*access, *scratch);
        } catch (...) {
            shared.Leave();
            throw;
        }
        shared.Leave();
        obs_property_set_enabled(obs_properties_get(props, kTransferKey), enabled.transfer);
        obs_property_set_enabled(obs_properties_get(props, kAccumulationKey),
                                 enabled.accumulation);
        obs_property_set_enabled(obs_properties_get(props, kClearToKey), enabled.clear_to);
    });
    return true;
}

void* Create(obs_data_t* settings, obs_source_t* source) {
    // Stays null when the constructor throws. Failing to join a session does not lead there, as
    // Apply catches that itself.
    Filter* made = nullptr;
    Guarded("cannot make the filter", [&] { made = new Filter(source, settings); });
    return made;
}

void Destroy(void* data) { delete static_cast<Filter*>(data); }

void Update(void* data, obs_data_t* settings) {
    Guarded("cannot read the settings", [&] { static_cast<Filter*>(data)->Update(settings); });
}

void Defaults(obs_data_t* settings) {
    // The obs_data getters return these until a value is set, so on a new filter ReadStored gets
    // kDefaultAccumulation and not 0.
    obs_data_set_default_string(settings, kInstanceKey, kDefaultInstance);
    obs_data_set_default_string(settings, kTransferKey, kDefaultTransfer);
    obs_data_set_default_double(settings, kAccumulationKey, kDefaultAccumulation);
    obs_data_set_default_string(settings, kClearToKey, kDefaultClearTo);
    obs_data_set_default_string(settings, kBufferKey, "");
}

obs_properties_t* Properties(void*) {
    obs_properties_t* props = obs_properties_create();
    // props is returned even if this stops part-way, with the controls added so far; the caller
    // then owns it.
    Guarded("cannot list the settings", [&] {
        const Menus& menus = State().menus;
        obs_property_t* instance =
            obs_properties_add_list(props, kInstanceKey, obs_module_text("Instance"),
                                    OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
        obs_property_list_add_string(instance, obs_module_text("Instance.Paste"), "paste");
        obs_property_list_add_string(instance, obs_module_text("Instance.Copy"), "copy");
        obs_property_set_long_description(instance, obs_module_text("Instance.Description"));
        obs_property_set_modified_callback(instance, UpdateEnabled);
        obs_property_t* transfer =
            obs_properties_add_list(props, kTransferKey, obs_module_text("Transfer"),
                                    OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
        AddMenu(transfer, menus.transfer);
        obs_property_set_modified_callback(transfer, UpdateEnabled);
        obs_property_t* accumulation = obs_properties_add_float_slider(
            props, kAccumulationKey, obs_module_text("Accumulation"), 0.0, 100.0, 0.1);
        obs_property_float_set_suffix(accumulation, " %");
        obs_property_t* clear_to =
            obs_properties_add_list(props, kClearToKey, obs_module_text("ClearTo"),
                                    OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
        obs_property_list_add_string(clear_to, obs_module_text("ClearTo.Transparent"),
                                     "transparent");
        obs_property_list_add_string(clear_to, obs_module_text("ClearTo.Current"), "current");
        obs_property_t* buffer = obs_properties_add_text(
            props, kBufferKey, obs_module_text("Buffer"), OBS_TEXT_DEFAULT);
        obs_property_set_long_description(buffer, obs_module_text("Buffer.Description"));
    });
    return props;
}

void Tick(void* data, float seconds) { static_cast<Filter*>(data)->Tick(seconds); }

void Show(void* data) { static_cast<Filter*>(data)->Show(); }

void Render(void* data, gs_effect_t*) {
    Filter* filter = static_cast<Filter*>(data);
    Guarded("cannot draw", [&] { filter->Render(); });
}

}  // namespace

void RegisterFilter() {
    obs_source_info info{};
    // Saved scenes refer to the filter by this id, so changing it would cut them off from their
    // stored filters.
    info.id = "vorlant_filter";
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = FilterName;
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_defaults = Defaults;
    info.get_properties = Properties;
    info.video_tick = Tick;
    info.show = Show;
    info.video_render = Render;
    obs_register_source(&info);
}

}  // namespace vorlant_obs
