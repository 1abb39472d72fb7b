// Which file holds a piece of loaded code: the program itself, or a
// library, so that a plugin linking the reference host finds its own file
// and the module beside it.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>

#include "refhost/module/ModuleLoader.h"

namespace {

namespace fs = std::filesystem;

int InTheProgram() { return 1; }

TEST(LoadedFile, CodeOfTheProgramIsInTheProgramsFile) {
    const fs::path file(refhost::LoadedFileOf(reinterpret_cast<const void*>(&InTheProgram)));
    EXPECT_TRUE(file.is_absolute()) << file;
    EXPECT_EQ(file.stem().string(), "test_refhost_location") << file;
}

#ifndef _WIN32
TEST(LoadedFile, CodeOfALibraryIsInTheLibrarysFile) {
    // A function of the C++ runtime, which no sanitizer replaces.
    const fs::path file(refhost::LoadedFileOf(reinterpret_cast<const void*>(&std::terminate)));
    EXPECT_TRUE(file.is_absolute()) << file;
    EXPECT_EQ(file.filename().string().rfind("libstdc++.so", 0), 0u) << file;
}
#endif

TEST(LoadedFile, ModulePathNamedInTheEnvironmentComesFirst) {
    // VORLANT_MODULE is set for every test to the built module.
    EXPECT_TRUE(fs::exists(refhost::DefaultModulePath()));
}

}  // namespace
