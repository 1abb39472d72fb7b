// Loading a module on Linux: the record from the ELF section .pipl, the code
// with dlopen.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "refhost/module/ElfSection.h"
#include "refhost/module/ModuleLoader.h"

namespace refhost {
namespace {

class PosixModule final : public LoadedModule {
public:
    PosixModule(std::string path, Registration registration) {
        path_ = std::move(path);
        registration_ = std::move(registration);
        // RTLD_LOCAL keeps the module's symbols to itself, as a host would.
        handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            const char* why = dlerror();
            throw ModuleLoadError(path_ + ": cannot load: " + (why ? why : "unknown error"));
        }
        void* symbol = dlsym(handle_, registration_.entry_point.c_str());
        if (symbol == nullptr) {
            dlclose(handle_);
            throw ModuleLoadError(path_ + ": no entry point named '" + registration_.entry_point +
                                  "'");
        }
        entry_ = reinterpret_cast<PF_MainEntryFunc>(symbol);
    }
    ~PosixModule() override { dlclose(handle_); }

private:
    void* handle_ = nullptr;
};

}  // namespace

std::vector<std::uint8_t> ReadRegistrationBytes(const std::string& path) {
    std::string error;
    auto bytes = ReadElfSection(path, ".pipl", &error);
    if (!bytes) {
        throw ModuleLoadError(error);
    }
    return *bytes;
}

std::unique_ptr<LoadedModule> LoadModule(const std::string& path) {
    // A path without a slash would make dlopen search the library path and
    // possibly load a different file from the one whose record we read.
    std::string resolved = path;
    if (resolved.find('/') == std::string::npos) {
        resolved = "./" + resolved;
    }
    Registration registration = ReadRegistration(resolved);
    return std::make_unique<PosixModule>(resolved, std::move(registration));
}

std::string DefaultModulePath() {
    if (const char* env = std::getenv("VORLANT_MODULE"); env != nullptr && *env != '\0') {
        return env;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& dir : {self.parent_path(), self.parent_path().parent_path()}) {
            if (fs::exists(dir / "Vorlant.so", ec)) {
                return (dir / "Vorlant.so").string();
            }
        }
    }
    return "Vorlant.so";
}

}  // namespace refhost
