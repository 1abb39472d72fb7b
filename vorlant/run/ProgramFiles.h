// Files the program loads at run time, found from the program's own folder:
// the effect module (ModuleLocation.h) and the image codecs library
// (ImageCodecLoader.h). Both are installed in the module folder the build
// configured relative to the program's (bin/vorlant finds lib/vorlant/...,
// whatever the working directory); a program run from the build tree finds
// them beside it or in the folder above it. The program's folder is that of
// /proc/self/exe, so a symbolic link to the program finds the files of the
// program it names.
#ifndef VORLANT_TOOL_RUN_PROGRAM_FILES_H
#define VORLANT_TOOL_RUN_PROGRAM_FILES_H

#include <string>
#include <vector>

namespace vorlant {

// The places looked at for file by a program in program_dir, in order: the
// installed layout first (installed_dir: relative paths are taken from
// program_dir, absolute ones as they are), then program_dir and its parent.
std::vector<std::string> ProgramFileCandidates(const std::string& program_dir,
                                               const std::string& installed_dir,
                                               const std::string& file);

// The file to load: $env_name when set and not empty (a bare name is taken
// as a file in the working folder, "./name", never searched for in the
// system's library folders), else the first
// candidate for the running program that exists. Throws ModuleError naming
// what (for example "the effect module Vorlant.so"), the places looked at
// and hint when there is none.
std::string FindProgramFile(const std::string& file, const char* env_name, const std::string& what,
                            const std::string& hint);

}  // namespace vorlant

#endif
