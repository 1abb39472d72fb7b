#include "vorlant/run/ProgramFiles.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "vorlant/run/Errors.h"

// The module folder relative to the program's (set by the build from the
// configured install folders), for example "../lib/vorlant".
#ifndef VORLANT_INSTALLED_MODULE_DIR
#define VORLANT_INSTALLED_MODULE_DIR "../lib/vorlant"
#endif

namespace vorlant {

namespace fs = std::filesystem;

std::vector<std::string> ProgramFileCandidates(const std::string& program_dir,
                                               const std::string& installed_dir,
                                               const std::string& file) {
    const fs::path dir(program_dir);
    const fs::path installed(installed_dir);
    const fs::path installed_file = (installed.is_absolute() ? installed : dir / installed) / file;
    return {installed_file.lexically_normal().string(), (dir / file).string(),
            (dir.parent_path() / file).string()};
}

std::string FindProgramFile(const std::string& file, const char* env_name, const std::string& what,
                            const std::string& hint) {
    if (const char* env = std::getenv(env_name); env != nullptr && *env != '\0') {
        // A path, never a name for the system's library search: a bare
        // name is a file in the working folder.
        const std::string given = env;
        return given.find('/') == std::string::npos ? "./" + given : given;
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        throw ModuleError("cannot find " + what + ": the program's own path is unknown (" +
                          ec.message() + "); " + hint);
    }
    const std::vector<std::string> candidates =
        ProgramFileCandidates(self.parent_path().string(), VORLANT_INSTALLED_MODULE_DIR, file);
    std::string looked;
    for (const std::string& path : candidates) {
        if (fs::is_regular_file(path, ec)) return path;
        looked += (looked.empty() ? "" : ", ") + path;
    }
    throw ModuleError("cannot find " + what + " (looked at " + looked + "); " + hint);
}

}  // namespace vorlant
