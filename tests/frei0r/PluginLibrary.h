// The built plugin file loaded into the test program the way frei0r hosts
// load it (dlopen, then the f0r_ functions by name), and small helpers for
// driving its instances.
#ifndef VORLANT_TESTS_FREI0R_PLUGIN_LIBRARY_H
#define VORLANT_TESTS_FREI0R_PLUGIN_LIBRARY_H

extern "C" {
#include <frei0r.h>
}

#include <cstdint>
#include <string>
#include <vector>

namespace frei0rtest {

// The plugin built by this tree.
std::string PluginPath();

class PluginLibrary {
public:
    // Loads the plugin and looks up every entry point; fails the test (an
    // exception) when one is missing.
    PluginLibrary();
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    void* handle() const { return handle_; }

    decltype(&f0r_init) init = nullptr;
    decltype(&f0r_deinit) deinit = nullptr;
    decltype(&f0r_get_plugin_info) get_plugin_info = nullptr;
    decltype(&f0r_get_param_info) get_param_info = nullptr;
    decltype(&f0r_construct) construct = nullptr;
    decltype(&f0r_destruct) destruct = nullptr;
    decltype(&f0r_set_param_value) set_param_value = nullptr;
    decltype(&f0r_get_param_value) get_param_value = nullptr;
    decltype(&f0r_update) update = nullptr;

    // Typed parameter access.
    void SetText(f0r_instance_t instance, int index, const char* text) const;
    void SetAmount(f0r_instance_t instance, int index, double amount) const;
    std::string GetText(f0r_instance_t instance, int index) const;
    double GetAmount(f0r_instance_t instance, int index) const;

private:
    void* handle_ = nullptr;
};

// Deterministic RGBA8888 frames: every alpha value from 0 to 255 appears
// in a frame of at least 256 pixels, colour under zero alpha included.
std::vector<std::uint8_t> RandomFrames(int width, int height, int count, std::uint32_t seed);

}  // namespace frei0rtest

#endif
