// The registration record in the built module file, and how the reference
// host reads and loads module files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "entry/MainEntry.h"
#include "global/GlobalBlock.h"
#include "refhost/module/ModuleLoader.h"
#include "refhost/session/Session.h"
#include "tests/support/RecordingHost.h"

namespace {

using refhost::FourCC;

// Loads the built module through the host's own loader and compares what comes back with literal
// byte tables, with the values global setup reports, and with the errors expected for damaged
// input. The record tests take the module at the default path as their one input. The refusal
// tests write altered bytes to temporary files, or hand a bare record straight to the parser, and
// match a fragment of the error text. The last test drives a session from start to finish, where
// later control changes build on the state left by earlier ones.
std::string ModulePath() { return refhost::DefaultModulePath(); }

// Folds the bytes from last to first, so the first byte ends up lowest: {0x00, 0x06, 0x0B, 0x00}
// becomes 0x000B0600. Empty data gives 0, and beyond four bytes only the first four survive the
// shifts.
std::uint32_t Number(const refhost::PiplProperty& p) {
    std::uint32_t v = 0;
    for (std::size_t i = p.data.size(); i-- > 0;) v = (v << 8) | p.data[i];
    return v;
}

TEST(RegistrationRecord, HoldsElevenPropertiesInOrder) {
    const refhost::Registration r = refhost::ReadRegistration(ModulePath());
    struct Expected {
        const char* key;
        std::vector<std::uint8_t> data;
    };
    // Puts one length byte before the text and no terminator after it, so "Vorlant" becomes 7
    // followed by its seven letters. The length must fit in a byte, which limits the text to 255
    // characters.
    auto pascal = [](const std::string& s) {
        std::vector<std::uint8_t> d{static_cast<std::uint8_t>(s.size())};
        d.insert(d.end(), s.begin(), s.end());
        return d;
    };
    const std::vector<Expected> expected = {
        {"kind", {'T', 'K', 'F', 'e'}},  // 'eFKT' as a little-endian number
        {"name", pascal("Vorlant")},
        {"catg", pascal("$$$/AE/Effect/Category/Time=Time")},
        {"8664", {'M', 'a', 'i', 'n', 'E', 'n', 't', 'r', 'y', 0}},
        {"ePVR", {2, 0, 0, 0}},
        {"eSVR", {13, 0, 0, 0}},
        {"eVER", {0x00, 0x06, 0x0B, 0x00}},
        {"eINF", {0, 0}},
        {"eGLO", {0x04, 0x00, 0x20, 0x06}},
        {"eMNA", pascal("Vorlant")},
        {"aeFL", {0, 0, 0, 0}},
    };
    // Stops the test on a different count, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(r.properties.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& p = r.properties[i];
        SCOPED_TRACE(expected[i].key);
        EXPECT_EQ(p.vendor, FourCC("8BIM"));
        // The cast turns the pointer back into the five-character array FourCC takes. It holds
        // only while each key in the table is four characters plus the terminating zero.
        EXPECT_EQ(p.key, FourCC(*reinterpret_cast<const char(*)[5]>(expected[i].key)));
        EXPECT_EQ(p.id, 0u);
        EXPECT_EQ(p.data, expected[i].data);
    }
    EXPECT_EQ(r.name, "Vorlant");
    EXPECT_EQ(r.entry_point, "MainEntry");
    EXPECT_EQ(r.effect_version, kEffectVersion);
}

TEST(RegistrationRecord, BytesFollowThePropertyListLayout) {
    const auto bytes = refhost::ReadRegistrationBytes(ModulePath());
    // Header: 16-bit 1, 32-bit 0, 32-bit 11.
    const std::vector<std::uint8_t> header{1, 0, 0, 0, 0, 0, 11, 0, 0, 0};
    // The 16 bytes are the fixed part of one property: vendor, key, id and data length, four bytes
    // each. The check must come first, as the comparisons below read up to byte 18.
    ASSERT_GE(bytes.size(), header.size() + 16);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    // The first property: vendor '8BIM' reads "MIB8" in the file, then "dnik".
    EXPECT_EQ(std::string(bytes.begin() + 10, bytes.begin() + 18), "MIB8dnik");
    // Padding keeps every property on a multiple of 4 after the header.
    EXPECT_EQ((bytes.size() - header.size()) % 4, 0u);
}

TEST(RegistrationRecord, GlobalFlagsMatchWhatGlobalSetupReports) {
    const refhost::Registration r = refhost::ReadRegistration(ModulePath());
    testhost::RecordingHost host;
    // Setup has to succeed before out_data is compared, since the flags and version come from that
    // call.
    ASSERT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    EXPECT_EQ(Number(*r.Find(FourCC("eGLO"))), static_cast<std::uint32_t>(host.out_data.out_flags));
    EXPECT_EQ(Number(*r.Find(FourCC("eVER"))), host.out_data.my_version);
    host.Send(PF_Cmd_GLOBAL_SETDOWN);
}

// A scratch file that goes away with the test.
class ScratchFile {
public:
    explicit ScratchFile(const std::vector<std::uint8_t>& bytes) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("vorlant-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + std::to_string(counter_++) + ".so"))
                    .string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the loader sees the complete file.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~ScratchFile() { std::filesystem::remove(path_); }
    const std::string& path() const { return path_; }

private:
    // Gives each scratch file of a run its own name, so two that are alive in one test do not
    // overwrite each other.
    static inline int counter_ = 0;
    std::string path_;
};

// Stream buffer iterators take the bytes raw, without skipping whitespace. A file that cannot be
// opened yields an empty vector.
std::vector<std::uint8_t> ModuleBytes() {
    std::ifstream in(ModulePath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Where each platform's module file keeps the record, a renamed copy of that
// name, and what the loader says about a file cut short.
#if defined(_WIN32)
const std::string kRecordHome("P\0I\0P\0L\0", 8);  // the resource type, in UTF-16
// The explicit length keeps the embedded zeros, at which a plain literal would end. It equals the
// length of the original name, so the copy overwrites it in place and no offset in the file moves.
const std::string kRenamedHome("Q\0I\0P\0L\0", 8);
constexpr const char* kNoRecord = "no PIPL resource";
constexpr const char* kTruncated = "not a module";
#else
const std::string kRecordHome = ".pipl";  // the section
const std::string kRenamedHome = ".qipl";
constexpr const char* kNoRecord = "no .pipl section";
constexpr const char* kTruncated = "damaged section table";
#endif

// Fails if the load succeeds or if the message lacks the fragment. An exception of another type is
// not caught here and fails the test through the framework.
void ExpectLoadError(const std::string& path, const std::string& fragment) {
    try {
        refhost::LoadModule(path);
        ADD_FAILURE() << "loaded " << path;
    } catch (const refhost::ModuleLoadError& e) {
        EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
}

TEST(ModuleLoader, RefusesFilesThatAreNotModules) {
    ExpectLoadError("/nonexistent/Vorlant.so", "cannot open");
    ScratchFile text({'h', 'e', 'l', 'l', 'o'});
    ExpectLoadError(text.path(), "not a module");

    // A real module file without the record: rename its section or resource
    // type in a copy.
    auto bytes = ModuleBytes();
    // Only the first occurrence is renamed, so the test relies on that being the one the loader
    // reads. The assertion below keeps the copy from writing past the end when the name is absent.
    auto at = std::search(bytes.begin(), bytes.end(), kRecordHome.begin(), kRecordHome.end());
    ASSERT_NE(at, bytes.end());
    std::copy(kRenamedHome.begin(), kRenamedHome.end(), at);
    ScratchFile renamed(bytes);
    ExpectLoadError(renamed.path(), kNoRecord);
}

TEST(ModuleLoader, RefusesDamagedElfAndRecords) {
    auto bytes = ModuleBytes();
    // For a 64-bit ELF file, 100 bytes keep the 64-byte header whole but cut off the section table
    // it points to. The module must be at least this long for the iterator range to be valid.
    ScratchFile truncated(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 100));
    ExpectLoadError(truncated.path(), kTruncated);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> record;
        const char* fragment;
    };
    // The cases fail at successive stages: no header, a wrong first field, a count with no
    // properties behind it, a property claiming 200 bytes where none follow, and a well-formed but
    // empty list.
    const std::vector<Case> cases = {
        {"empty", {}, "shorter than its header"},
        {"bad header", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "unknown header"},
        {"count too large", {1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "too short"},
        {"length past end",
         {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 200,
          0, 0, 0},
         "runs past the end"},
        {"no properties", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not an effect"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(refhost::ParseRegistration(c.record, &error)) << c.what;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.what << ": " << error;
    }
}

TEST(ModuleLoader, FindsTheEntryPointTheRecordNames) {
    auto module = refhost::LoadModule(ModulePath());
    ASSERT_NE(module->entry(), nullptr);
    EXPECT_EQ(module->registration().entry_point, "MainEntry");
}

TEST(Session, RunsTheModulesLifecycle) {
    refhost::HostCounts counts;
    {
        refhost::Session session(ModulePath());
        EXPECT_NE(session.About().find("Vorlant, v1.6  (Wintel x64)"), std::string::npos);
        // Declared after the session, so it is destroyed first when the block ends.
        auto instance = session.NewInstance();
        // The checks below use indexes up to 4, so a shorter control list has to stop the test
        // here.
        ASSERT_EQ(instance->ControlCount(), 5u);
        EXPECT_STREQ(instance->Control(3).name, "Accumulation");
        EXPECT_FALSE(instance->Enabled(2));
        session.SetControl(*instance, 1, 2);  // Paste: the module enables the others
        EXPECT_TRUE(instance->Enabled(2));
        EXPECT_TRUE(instance->Enabled(3));
        EXPECT_TRUE(instance->Enabled(4));
        // This relies on the step before: control 4 was just enabled, so finding it disabled shows
        // that the new choice turned it off.
        session.SetControl(*instance, 2, 4);  // Screen: Clear To is only for Blend
        EXPECT_FALSE(instance->Enabled(4));
        counts = session.Counts();
        // Counted while the instance is still alive, hence one handle rather than none.
        EXPECT_EQ(counts.handles, 1);
        EXPECT_EQ(counts.suites, 0);
    }
}

}  // namespace
