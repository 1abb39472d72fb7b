// A module file loaded the way a host loads an effect: the registration
// record is read from the file first, without running module code; only
// then is the file loaded and the entry point it names looked up.
//
// Platform differences live behind this one interface, in one source file
// per platform: ModuleLoaderPosix.cpp (the ELF section .pipl, dlopen) and
// ModuleLoaderWindows.cpp (the resource "PIPL" 16000, LoadLibrary). Paths
// are UTF-8 on every platform.
#ifndef VORLANT_REFHOST_MODULE_MODULE_LOADER_H
#define VORLANT_REFHOST_MODULE_MODULE_LOADER_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/PF_Commands.h"
#include "refhost/module/Registration.h"

namespace refhost {

// Why a module could not be loaded; what() names the file and the reason.
class ModuleLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LoadedModule {
public:
    virtual ~LoadedModule() = default;
    const std::string& path() const { return path_; }
    const Registration& registration() const { return registration_; }
    PF_MainEntryFunc entry() const { return entry_; }

protected:
    std::string path_;
    Registration registration_;
    PF_MainEntryFunc entry_ = nullptr;
};

// Reads and checks the record of path, without running module code. Throws
// ModuleLoadError.
Registration ReadRegistration(const std::string& path);

// The raw bytes of the record, as stored in the file. Throws ModuleLoadError
// when the file cannot be opened, is not a module, or carries no record.
std::vector<std::uint8_t> ReadRegistrationBytes(const std::string& path);

// Reads the record, loads the file and finds the entry point named by its
// '8664' property. Throws ModuleLoadError. The module stays loaded until the
// returned object is destroyed.
std::unique_ptr<LoadedModule> LoadModule(const std::string& path);

// The file of the loaded program or library whose code or data holds
// address, as an absolute path: the executable for an address in the
// program itself, the library's file for one in a library (a plugin that
// links the reference host finds itself this way). Throws ModuleLoadError
// when the system cannot tell.
std::string LoadedFileOf(const void* address);

// The module file the build made, for tools, tests and plugins:
// $VORLANT_MODULE when set, else the file (Vorlant.so, or Vorlant.aex on
// Windows) next to the file that holds the reference host's code (the
// running program, or the library the reference host is linked into), or
// in the folder above it. Inside a plugin this is the plugin's folder, not
// the host program's.
std::string DefaultModulePath();

}  // namespace refhost

#endif
