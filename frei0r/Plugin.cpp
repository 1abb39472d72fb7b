// The frei0r entry points: the one place where the host program calls in.
// Every call is kept from throwing into the host; every call on an instance
// holds the instance's lock, and every call that reaches the module holds
// its buffer's session lock as well (PluginInstance), so hosts may call
// from any thread, for any instance, in any order.
//
// The plugin file holds the module itself (its code, its registration
// record and its exported MainEntry): each buffer's session loads the
// plugin's own file through the reference host's loader, as any host loads
// a module, so the file works alone wherever it is installed.
extern "C" {
#include <frei0r.h>
}

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "frei0r/FilterInstance.h"
#include "frei0r/HostTime.h"
#include "frei0r/Parameters.h"
#include "frei0r/PluginInstance.h"
#include "frei0r/TrailBuffer.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/pixels/PixelThreads.h"

#ifndef VORLANT_VERSION_MAJOR
#error "VORLANT_VERSION_MAJOR and VORLANT_VERSION_MINOR come from the build"
#endif

namespace {

using vorlant_frei0r::PluginInstance;
using vorlant_frei0r::WarnLine;

// The pixel threads a frame's work is split over: VORLANT_THREADS when it
// is a whole number from 1 up, else one per hardware thread (a value that
// is not such a number is named in one line).
int PixelThreadsFromEnvironment() {
    const char* text = std::getenv("VORLANT_THREADS");
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    const long count = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || count < 1 || count > refhost::kMaxPixelThreads) {
        WarnLine(std::string("VORLANT_THREADS: '") + text + "' is not a count from 1 to " +
                 std::to_string(refhost::kMaxPixelThreads) + "; using one thread per core");
        return 0;
    }
    return static_cast<int>(count);
}

// What the plugin holds for the whole process: the buffers' sessions, and
// the f0r_init calls not yet matched by an f0r_deinit, each of which holds
// the default buffer's session (their lock is taken before a session's own,
// never after it). The object goes when the library is unloaded, which
// cannot happen while a session runs (the session holds the library loaded
// as its module), or at exit; sessions still running then are abandoned,
// not ended, because ending them would unload the library from its own
// destructors.
struct PluginState {
    PluginState()
        : buffers(refhost::LoadedFileOf(reinterpret_cast<const void*>(&f0r_init)),
                  vorlant_frei0r::kTimeBase, refhost::PixelSettings{PixelThreadsFromEnvironment()}) {}
    ~PluginState() { buffers.Abandon(); }
    PluginState(const PluginState&) = delete;
    PluginState& operator=(const PluginState&) = delete;

    vorlant_frei0r::Buffers buffers;
    std::mutex init_lock;
    int inits = 0;
};

// Throws ModuleLoadError when the plugin cannot tell its own file; the next
// call tries again.
PluginState& State() {
    static PluginState state;
    return state;
}

refhost::SharedSession& Shared() { return State().buffers.Session(""); }

// Runs f, printing what it throws as one line; returns whether it ran
// through.
template <typename F>
bool Guarded(const char* what, F&& f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        WarnLine(std::string(what) + ": " + e.what());
    } catch (...) {
        WarnLine(std::string(what) + ": unknown error");
    }
    return false;
}

}  // namespace

extern "C" {

int f0r_init(void) {
    // Hosts that load the plugin once per filter (ffmpeg) call this once per
    // filter: each call joins the one session.
    return Guarded("cannot start the module", [] {
               PluginState& state = State();
               std::lock_guard<std::mutex> lock(state.init_lock);
               Shared().Join();
               ++state.inits;
           })
               ? 1
               : 0;
}

void f0r_deinit(void) {
    // Only as many as there were inits: a surplus call must not end the
    // session under the instances still holding it.
    Guarded("cannot end the module", [] {
        PluginState& state = State();
        std::lock_guard<std::mutex> lock(state.init_lock);
        if (state.inits == 0) return;
        --state.inits;
        Shared().Leave();
    });
}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) return;
    info->name = "Vorlant";
    info->author = "The Vorlant developers";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = VORLANT_VERSION_MAJOR;
    info->minor_version = VORLANT_VERSION_MINOR;
    info->num_params = vorlant_frei0r::kParameterCount;
    info->explanation =
        "Echoes and trails: copy instances store frames in a shared accumulation frame (one per "
        "Buffer name), paste instances combine their frames with it (straight alpha)";
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    const vorlant_frei0r::Parameter* parameter = vorlant_frei0r::ParameterAt(param_index);
    if (info == nullptr || parameter == nullptr) return;
    info->name = parameter->name;
    info->type = parameter->type == vorlant_frei0r::ParamType::kAmount ? F0R_PARAM_DOUBLE
                                                                        : F0R_PARAM_STRING;
    info->explanation = parameter->explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    PluginInstance* made = nullptr;
    Guarded("cannot make an instance", [&] {
        // Each instance holds its buffer's session too, so that it outlives a
        // host that calls f0r_deinit before destroying its instances.
        made = new PluginInstance(State().buffers, width, height);
    });
    return made;
}

void f0r_destruct(f0r_instance_t instance) {
    if (instance == nullptr) return;
    Guarded("cannot destroy an instance", [&] { delete static_cast<PluginInstance*>(instance); });
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr) return;
    Guarded("cannot set a parameter",
            [&] { static_cast<PluginInstance*>(instance)->Set(param_index, param); });
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    if (instance == nullptr) return;
    Guarded("cannot read a parameter",
            [&] { static_cast<PluginInstance*>(instance)->Get(param_index, param); });
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                uint32_t* outframe) {
    if (instance == nullptr) return;
    Guarded("cannot render",
            [&] { static_cast<PluginInstance*>(instance)->Update(time, inframe, outframe); });
}

}  // extern "C"
