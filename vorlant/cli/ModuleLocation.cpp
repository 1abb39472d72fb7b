/*
 * Supplies the module's file name, environment variable and error wording to the general program
 * file search, which does the looking; both functions share the one file name.
 */
#include "vorlant/cli/ModuleLocation.h"

#include "vorlant/run/ProgramFiles.h"

namespace vorlant {
namespace {

constexpr const char* kModuleFile = "Vorlant.so";

}  // namespace

std::vector<std::string> ModuleCandidates(const std::string& program_dir,
                                          const std::string& installed_dir) {
    return ProgramFileCandidates(program_dir, installed_dir, kModuleFile);
}

std::string FindModule() {
    return FindProgramFile(kModuleFile, "VORLANT_MODULE",
                           "the effect module " + std::string(kModuleFile),
                           "give --module PATH or set VORLANT_MODULE");
}

}  // namespace vorlant
