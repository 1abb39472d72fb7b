// The OBS module's entry points. The plugin file holds the effect module
// itself (its code, registration record and exported MainEntry): each trail
// buffer's session loads the plugin's own file through the reference host's
// loader, as the frei0r plugin does, so the file works alone wherever OBS
// finds it.
#include <obs-module.h>

#include <exception>
#include <memory>

#include "obs/Filter.h"
#include "obs/Plugin.h"
#include "refhost/module/ModuleLoader.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("vorlant-obs", "en-US")

namespace vorlant_obs {
namespace {

std::unique_ptr<PluginState>& Holder() {
    static std::unique_ptr<PluginState> state;
    return state;
}

// The pixel operations of every buffer's session use one thread per
// hardware thread: a filter renders on OBS's graphics thread, which waits
// for the result.
refhost::PixelSettings FilterPixels() {
    refhost::PixelSettings pixels;
    pixels.threads = 0;
    return pixels;
}

}  // namespace

PluginState::PluginState(const std::string& module_path)
    : pixels(FilterPixels()), buffers(module_path, refhost::TimeBase{1, 60}, pixels) {
    // The menus come from one instance of the default buffer's session,
    // which ends again at once.
    refhost::SharedSession& shared = buffers.Buffer("");
    shared.Join();
    try {
        auto access = shared.Lock();
        menus = ReadMenus(*access->NewInstance());
    } catch (...) {
        shared.Leave();
        throw;
    }
    shared.Leave();
}

PluginState::~PluginState() { buffers.Abandon(); }

PluginState& State() { return *Holder(); }

void Log(int level, const std::string& line) {
    std::string text = line;
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    blog(level, "[vorlant] %s", text.c_str());
}

}  // namespace vorlant_obs

MODULE_EXPORT const char* obs_module_name(void) { return "Vorlant"; }

MODULE_EXPORT const char* obs_module_description(void) {
    return "Echoes and trails through one shared accumulation frame";
}

bool obs_module_load(void) {
    try {
        const std::string path =
            refhost::LoadedFileOf(reinterpret_cast<const void*>(&obs_module_load));
        vorlant_obs::Holder() = std::make_unique<vorlant_obs::PluginState>(path);
    } catch (const std::exception& e) {
        vorlant_obs::Log(LOG_ERROR, std::string("cannot start the module: ") + e.what());
        return false;
    } catch (...) {
        vorlant_obs::Log(LOG_ERROR, "cannot start the module: unknown error");
        return false;
    }
    vorlant_obs::RegisterFilter();
    return true;
}

void obs_module_unload(void) {
    // Every filter is gone by now, so no session runs: the state ends
    // cleanly.
    vorlant_obs::Holder().reset();
}
