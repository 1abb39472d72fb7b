// Error text: what reaches the terminal is one line with every control
// character escaped, whatever the file, path or program it came from (the
// escaper's own table is in tests/refhost/text).
#include <gtest/gtest.h>

#include "vorlant/run/Errors.h"

namespace {

using namespace vorlant;

TEST(Errors, ErrorsKeepTheWholeMessageEscaped) {
    // A NUL no longer cuts the message short.
    EXPECT_STREQ(InputError(std::string("a\0b.png: no such file", 21)).what(), "a\\x00b.png: no such file");
    EXPECT_STREQ(UsageError("--comp '\x1b]0;x\a'").what(), "--comp '\\x1b]0;x\\x07'");
    EXPECT_STREQ(OutputError("o\xe2\x80\xae").what(), "o\\u202e");
    EXPECT_STREQ(ModuleError("m\x9b").what(), "m\\x9b");
    // Other programs' text: line breaks joined, then escaped.
    EXPECT_EQ(ErrorLine("first\r\nsecond\x1b[K\n"), "first; second\\x1b[K");
}

}  // namespace
