// Where the program looks for the module: the installed layout relative to
// its own folder first, then the build tree's places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorlant/cli/ModuleLocation.h"

namespace {

struct CandidateCase {
    const char* program_dir;
    const char* installed_dir;
    std::vector<std::string> expected;
};

TEST(ModuleLocation, InstalledLayoutFirstThenBesideAndAbove) {
    const CandidateCase cases[] = {
        {"/usr/bin", "../lib/vorlant",
         {"/usr/lib/vorlant/Vorlant.so", "/usr/bin/Vorlant.so", "/usr/Vorlant.so"}},
        // A Debian multiarch library folder.
        {"/usr/bin", "../lib/x86_64-linux-gnu/vorlant",
         {"/usr/lib/x86_64-linux-gnu/vorlant/Vorlant.so", "/usr/bin/Vorlant.so", "/usr/Vorlant.so"}},
        // A module folder configured as an absolute path is taken as it is.
        {"/opt/v/bin", "/srv/modules",
         {"/srv/modules/Vorlant.so", "/opt/v/bin/Vorlant.so", "/opt/v/Vorlant.so"}},
        // The build tree: the program in build/vorlant, the module in build.
        {"/src/build/vorlant", "../lib/vorlant",
         {"/src/build/lib/vorlant/Vorlant.so", "/src/build/vorlant/Vorlant.so",
          "/src/build/Vorlant.so"}},
    };
    for (const CandidateCase& c : cases) {
        EXPECT_EQ(vorlant::ModuleCandidates(c.program_dir, c.installed_dir), c.expected)
            << c.program_dir << " with " << c.installed_dir;
    }
}

}  // namespace
