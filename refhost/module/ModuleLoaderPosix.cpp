// Loading a module on Linux: the record from the ELF section .pipl, the code
// with dlopen.
#include <dlfcn.h>
#include <link.h>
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

std::string LoadedFileOf(const void* address) {
    namespace fs = std::filesystem;
    Dl_info info{};
    void* extra = nullptr;
    if (dladdr1(address, &info, &extra, RTLD_DL_LINKMAP) == 0 || extra == nullptr) {
        throw ModuleLoadError("cannot tell which loaded file holds the reference host");
    }
    // The program itself has an empty name in the link map (dli_fname is
    // then whatever it was started as): ask the kernel for its file.
    const auto* map = static_cast<const link_map*>(extra);
    std::error_code ec;
    if (map->l_name == nullptr || map->l_name[0] == '\0') {
        const fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (ec) {
            throw ModuleLoadError("/proc/self/exe: cannot read: " + ec.message());
        }
        return self.string();
    }
    const fs::path file = fs::absolute(map->l_name, ec);
    if (ec) {
        throw ModuleLoadError(std::string(map->l_name) + ": cannot make absolute: " + ec.message());
    }
    return file.string();
}

std::string DefaultModulePath() {
    if (const char* env = std::getenv("VORLANT_MODULE"); env != nullptr && *env != '\0') {
        return env;
    }
    namespace fs = std::filesystem;
    try {
        const fs::path self = LoadedFileOf(reinterpret_cast<const void*>(&DefaultModulePath));
        std::error_code ec;
        for (const fs::path& dir : {self.parent_path(), self.parent_path().parent_path()}) {
            if (fs::exists(dir / "Vorlant.so", ec)) {
                return (dir / "Vorlant.so").string();
            }
        }
    } catch (const ModuleLoadError&) {
        // Nowhere to look beside: the bare name, which LoadModule reads from
        // the working folder.
    }
    return "Vorlant.so";
}

}  // namespace refhost
