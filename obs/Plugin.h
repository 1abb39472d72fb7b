// What the OBS module holds for the whole process: the trail buffers (one
// shared session of the module per buffer name, refhost/session/
// SharedSessions.h), their pixel settings, and the module's menus, read once
// when OBS loads the plugin.
#ifndef VORLANT_OBS_PLUGIN_H
#define VORLANT_OBS_PLUGIN_H

#include <string>

#include "obs/Settings.h"
#include "refhost/pixels/PixelSettings.h"
#include "refhost/session/SharedSessions.h"

namespace vorlant_obs {

struct PluginState {
    explicit PluginState(const std::string& module_path);
    // Abandons sessions still running at exit (SharedSession::Abandon).
    ~PluginState();
    PluginState(const PluginState&) = delete;
    PluginState& operator=(const PluginState&) = delete;

    // How the pixel operations run: the module's, through every buffer's
    // session, and the filter's conversions.
    refhost::PixelSettings pixels;
    refhost::SharedSessions buffers;
    Menus menus;
};

// The state; only valid after obs_module_load succeeded.
PluginState& State();

// Logs "[vorlant] <line>" at the given libobs level, control characters
// made spaces so that it stays one line.
void Log(int level, const std::string& line);

}  // namespace vorlant_obs

#endif
