// Error text: what reaches the terminal is one line with every control
// character escaped, whatever the file, path or program it came from.
#include <gtest/gtest.h>

#include "vorlant/run/Errors.h"

namespace {

using namespace vorlant;

TEST(Errors, ControlCharactersAreEscapedAndEverythingElseKept) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain ASCII, with \\ and 'quotes'", "plain ASCII, with \\ and 'quotes'"},
        {"red \x1b[31mtext\x1b[0m\a", "red \\x1b[31mtext\\x1b[0m\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\t\r\n\x7f\x1f", "\\x09\\x0d\\x0a\\x7f\\x1f"},
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
        // C1 controls as UTF-8 (U+009B is CSI), and as lone bytes.
        {"\xc2\x9b" "2J \xc2\x80", "\\u009b2J \\u0080"},
        {"\x9b" "2J", "\\x9b2J"},
        // Reordering and invisible characters.
        {"txt.\xe2\x80\xae" "exe", "txt.\\u202eexe"},
        {"\xe2\x81\xa6" "a\xe2\x81\xa9 \xe2\x80\x8e\xe2\x80\x8f \xe2\x80\x8b \xe2\x80\xa8 \xef\xbb\xbf \xd8\x9c",
         "\\u2066a\\u2069 \\u200e\\u200f \\u200b \\u2028 \\ufeff \\u061c"},
        // Not UTF-8: overlong, surrogate, beyond U+10FFFF, cut short.
        {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x80", "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xe2\\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;
        EXPECT_EQ(EscapeControls(c.shown), c.shown) << "escaping twice changes nothing";
    }
}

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
