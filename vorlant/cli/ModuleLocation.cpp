#include "vorlant/cli/ModuleLocation.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "vorlant/run/Errors.h"

// The module's install folder relative to the program's (set by the build
// from the configured install folders), for example "../lib/vorlant".
#ifndef VORLANT_INSTALLED_MODULE_DIR
#define VORLANT_INSTALLED_MODULE_DIR "../lib/vorlant"
#endif

namespace vorlant {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleFile = "Vorlant.so";

}  // namespace

std::vector<std::string> ModuleCandidates(const std::string& program_dir,
                                          const std::string& installed_dir) {
    const fs::path dir(program_dir);
    const fs::path installed(installed_dir);
    const fs::path installed_module =
        (installed.is_absolute() ? installed : dir / installed) / kModuleFile;
    return {installed_module.lexically_normal().string(), (dir / kModuleFile).string(),
            (dir.parent_path() / kModuleFile).string()};
}

std::string FindModule() {
    if (const char* env = std::getenv("VORLANT_MODULE"); env != nullptr && *env != '\0') {
        return env;
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        throw ModuleError("cannot find the effect module: the program's own path is unknown (" +
                          ec.message() + "); give --module PATH or set VORLANT_MODULE");
    }
    const std::vector<std::string> candidates =
        ModuleCandidates(self.parent_path().string(), VORLANT_INSTALLED_MODULE_DIR);
    std::string looked;
    for (const std::string& path : candidates) {
        if (fs::is_regular_file(path, ec)) return path;
        looked += (looked.empty() ? "" : ", ") + path;
    }
    throw ModuleError("cannot find the effect module " + std::string(kModuleFile) + " (looked at " +
                      looked + "); give --module PATH or set VORLANT_MODULE");
}

}  // namespace vorlant
