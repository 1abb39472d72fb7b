// Where the program finds the effect module when --module is not given:
// $VORLANT_MODULE when set; else the installed module, at the path the build
// configured relative to the program's own folder (bin/vorlant finds
// lib/vorlant/Vorlant.so, whatever the working directory); else, for a
// program run from the build tree, the module next to the program or in the
// folder above it. The program's folder is that of /proc/self/exe, so a
// symbolic link to the program finds the module of the program it names.
#ifndef VORLANT_TOOL_CLI_MODULE_LOCATION_H
#define VORLANT_TOOL_CLI_MODULE_LOCATION_H

#include <string>
#include <vector>

namespace vorlant {

// The places looked at for a program in program_dir, in order: the
// installed layout first (installed_dir: relative paths are taken from
// program_dir, absolute ones as they are), then program_dir and its parent.
std::vector<std::string> ModuleCandidates(const std::string& program_dir,
                                          const std::string& installed_dir);

// The module to load: $VORLANT_MODULE when set and not empty, else the
// first candidate for the running program that exists. Throws ModuleError
// naming the places looked at when there is none.
std::string FindModule();

}  // namespace vorlant

#endif
