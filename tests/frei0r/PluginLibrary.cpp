/*
 * Opens the plugin with dlopen and fills one function pointer per f0r_ entry point, so that tests
 * call the plugin through these members. The typed setters and getters wrap the raw parameter
 * calls, which take an untyped address. RandomFrames stands apart and builds repeatable input
 * pixels from a seed.
 */
#include "tests/frei0r/PluginLibrary.h"

#include <dlfcn.h>

#include <random>
#include <stdexcept>

namespace frei0rtest {

std::string PluginPath() { return VORLANT_FREI0R_PLUGIN; }

PluginLibrary::PluginLibrary() {
    // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a test.
    handle_ = dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error(PluginPath() + ": cannot load: " + (why ? why : "?"));
    }
    // The slot's own type drives the cast, so one lambda serves every signature.
    auto find = [&](auto& slot, const char* name) {
        void* symbol = dlsym(handle_, name);
        if (symbol == nullptr) throw std::runtime_error(PluginPath() + ": no " + name);
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
    find(init, "f0r_init");
    find(deinit, "f0r_deinit");
    find(get_plugin_info, "f0r_get_plugin_info");
    find(get_param_info, "f0r_get_param_info");
    find(construct, "f0r_construct");
    find(destruct, "f0r_destruct");
    find(set_param_value, "f0r_set_param_value");
    find(get_param_value, "f0r_get_param_value");
    find(update, "f0r_update");
}

// The entry points dangle after this, so instances must be destroyed first.
PluginLibrary::~PluginLibrary() { dlclose(handle_); }

void PluginLibrary::SetText(f0r_instance_t instance, int index, const char* text) const {
    f0r_param_string value = const_cast<char*>(text);
    set_param_value(instance, &value, index);
}

void PluginLibrary::SetAmount(f0r_instance_t instance, int index, double amount) const {
    f0r_param_double value = amount;
    set_param_value(instance, &value, index);
}

std::string PluginLibrary::GetText(f0r_instance_t instance, int index) const {
    // Stays null if the plugin writes nothing, which then reads as "(null)".
    f0r_param_string value = nullptr;
    get_param_value(instance, &value, index);
    return value ? value : "(null)";
}

double PluginLibrary::GetAmount(f0r_instance_t instance, int index) const {
    // Outside frei0r's 0 to 1 range, so an unwritten value shows.
    f0r_param_double value = -1.0;
    get_param_value(instance, &value, index);
    return value;
}

std::vector<std::uint8_t> RandomFrames(int width, int height, int count, std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> bytes(pixels * 4u * static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const auto r = static_cast<std::uint32_t>(random());
        bytes[i] = static_cast<std::uint8_t>(r);
        bytes[i + 1] = static_cast<std::uint8_t>(r >> 8);
        bytes[i + 2] = static_cast<std::uint8_t>(r >> 16);
        // Alpha walks through every value, offset per frame.
        bytes[i + 3] = static_cast<std::uint8_t>((i / 4 + (i / 4 / pixels) * 37u) % 256u);
    }
    return bytes;
}

}  // namespace frei0rtest
