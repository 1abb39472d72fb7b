// The one escaper every host prints outside text through: what reaches a
// terminal cannot move the cursor, change colours or reorder the line, and
// everything else is kept as it was.
#include <gtest/gtest.h>

#include <string>

#include "refhost/text/EscapeControls.h"

namespace {

using refhost::EscapeControls;

const struct {
    std::string text;
    std::string shown;
} kCases[] = {
    {"plain ASCII, with \\ and 'quotes'", "plain ASCII, with \\ and 'quotes'"},
    // ESC, BEL, NUL, tab and line breaks, DEL.
    {"red \x1b[31mtext\x1b[0m\a", "red \\x1b[31mtext\\x1b[0m\\x07"},
    {std::string("a\0b", 3), "a\\x00b"},
    {"\t\r\n\x7f\x1f", "\\x09\\x0d\\x0a\\x7f\\x1f"},
    // Valid UTF-8 is kept: accents, CJK, emoji.
    {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
    // C1 controls as UTF-8 (U+009B is CSI), and as lone bytes.
    {"\xc2\x9b" "2J \xc2\x80 \xc2\x9f", "\\u009b2J \\u0080 \\u009f"},
    {"\x9b" "2J", "\\x9b2J"},
    // Reordering and invisible characters: the right-to-left override,
    // isolates, marks, zero width space, line separator, byte order mark.
    {"txt.\xe2\x80\xae" "exe", "txt.\\u202eexe"},
    {"\xe2\x81\xa6" "a\xe2\x81\xa9 \xe2\x80\x8e\xe2\x80\x8f \xe2\x80\x8b \xe2\x80\xa8 \xef\xbb\xbf \xd8\x9c",
     "\\u2066a\\u2069 \\u200e\\u200f \\u200b \\u2028 \\ufeff \\u061c"},
    // Not UTF-8: overlong, surrogate, beyond U+10FFFF, cut short, stray.
    {"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x80", "\\xc0\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80 \\xe2\\x80"},
    {"\xff\xfe \x80", "\\xff\\xfe \\x80"},
};

TEST(EscapeControls, ControlsAreEscapedAndEverythingElseKept) {
    for (const auto& c : kCases) {
        EXPECT_EQ(EscapeControls(c.text), c.shown) << c.shown;
        EXPECT_EQ(EscapeControls(c.shown), c.shown) << "escaping twice changes nothing";
    }
}

TEST(EscapeControls, TextInPiecesEscapesAsTheWhole) {
    // Every split of every case, escaped piece by piece with the held tail
    // carried over, shows what the whole text shows.
    for (const auto& c : kCases) {
        for (std::size_t split = 0; split <= c.text.size(); ++split) {
            std::string first = c.text.substr(0, split);
            const std::size_t hold = refhost::Utf8TailToHold(first);
            ASSERT_LE(hold, 3u);
            const std::string held = first.substr(first.size() - hold);
            first.resize(first.size() - hold);
            EXPECT_EQ(EscapeControls(first) + EscapeControls(held + c.text.substr(split)), c.shown)
                << c.shown << " split at " << split;
        }
    }
}

}  // namespace
