// The built module file as each platform's loader reads it: the record it
// carries (the .pipl section on Linux, the PIPL resource on Windows) holds
// exactly the bytes generated from the record's description, and the loader
// refuses a record that names an entry point the file does not export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "refhost/module/ModuleLoader.h"

namespace {

const std::vector<std::uint8_t> kGeneratedRecord = {
#include "VorlantPipl.inc"
};

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A file of the given bytes in the temporary folder, removed with the object.
// The name is random: suites of several build trees may run at once.
class ScratchCopy {
public:
    ScratchCopy(const std::vector<std::uint8_t>& bytes, const std::string& extension) {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("vorlant-copy-" + std::to_string(random()) + "-" + std::to_string(random()) +
                 extension);
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~ScratchCopy() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    ScratchCopy(const ScratchCopy&) = delete;
    ScratchCopy& operator=(const ScratchCopy&) = delete;
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

TEST(ModuleFile, RecordHoldsTheGeneratedBytes) {
    const auto bytes = refhost::ReadRegistrationBytes(refhost::DefaultModulePath());
    EXPECT_EQ(bytes, kGeneratedRecord);
}

TEST(ModuleFile, RecordNamingAMissingEntryPointIsRefused) {
    // A copy of the module whose record names "MainEntrz" instead.
    const std::string module = refhost::DefaultModulePath();
    auto bytes = FileBytes(module);
    auto at = std::search(bytes.begin(), bytes.end(), kGeneratedRecord.begin(),
                          kGeneratedRecord.end());
    ASSERT_NE(at, bytes.end()) << "the record is not stored as generated in " << module;
    ASSERT_EQ(std::search(at + 1, bytes.end(), kGeneratedRecord.begin(), kGeneratedRecord.end()),
              bytes.end())
        << "the record is stored more than once in " << module;
    const std::string entry = "MainEntry";
    auto name = std::search(at, at + static_cast<std::ptrdiff_t>(kGeneratedRecord.size()),
                            entry.begin(), entry.end());
    ASSERT_NE(name, at + static_cast<std::ptrdiff_t>(kGeneratedRecord.size()));
    name[8] = 'z';

    const ScratchCopy copy(bytes, std::filesystem::path(module).extension().string());
    EXPECT_EQ(refhost::ReadRegistration(copy.path()).entry_point, "MainEntrz");
    try {
        refhost::LoadModule(copy.path());
        ADD_FAILURE() << "loaded " << copy.path();
    } catch (const refhost::ModuleLoadError& e) {
        EXPECT_NE(std::string(e.what()).find("no entry point named 'MainEntrz'"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
