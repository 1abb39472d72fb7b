// Menus copied out of what the module file declares, and the description
// of its controls that hosts print.
#include <gtest/gtest.h>

#include <string>

#include "refhost/module/ModuleLoader.h"
#include "refhost/session/ControlDescription.h"
#include "refhost/session/ControlSpellings.h"
#include "refhost/session/ControlValues.h"
#include "refhost/session/PopupMenu.h"
#include "refhost/session/Session.h"

namespace {

// The session is declared before the instance so that it is destroyed after it.
class Declared : public ::testing::Test {
protected:
    refhost::Session session_{refhost::DefaultModulePath()};
    std::unique_ptr<refhost::EffectInstance> instance_ = session_.NewInstance();
};

TEST_F(Declared, MenusOutliveTheirSessionAndFindEntriesAsUsersTypeThem) {
    // The menus are declared outside the inner block and filled inside it. When they are read, the
    // session and instance they came from are gone, so a menu must hold its own copy of the texts
    // and not point into the module's data.
    refhost::PopupMenu transfer, clear_to, instance;
    {
        refhost::Session other(refhost::DefaultModulePath());
        const auto made = other.NewInstance();
        transfer = refhost::DeclaredMenu(*made, "transfer");
        clear_to = refhost::DeclaredMenu(*made, "Clear To");
        instance = refhost::DeclaredMenu(*made, "Instance");
    }
    EXPECT_EQ(transfer.control(), "Transfer");
    EXPECT_EQ(transfer.Count(), 18);
    EXPECT_EQ(transfer.Separators(), std::vector<A_long>{15});
    EXPECT_TRUE(transfer.IsSeparator(15));
    EXPECT_FALSE(transfer.IsSeparator(14));
    EXPECT_EQ(transfer.Text(4), "Screen");
    // An empty text stands both for the separator and for a value past the last entry; IsSeparator
    // tells the two apart.
    EXPECT_EQ(transfer.Text(15), "");
    EXPECT_EQ(transfer.Text(19), "");
    const struct {
        const refhost::PopupMenu& menu;
        const char* text;
        // Value knows the menu's own text alone, while EntryValue also takes the short spellings.
        // "current" shows the difference: nothing from the first, 2 from the second.
        A_long exact;        // Value; 0: none
        A_long spelled;      // EntryValue, as every host spells entries; 0: none
    } cases[] = {
        {transfer, "composite_over", 2, 2},
        {transfer, "Composite Under - Classic", 18, 18},
        {transfer, "composite", 0, 0},  // starts three entries: ambiguous
        {transfer, "(-", 0, 0},
        {transfer, "4", 0, 0},          // numbers are not menu text
        {clear_to, "current", 0, 2},
        {clear_to, "CURRENT-frame", 2, 2},
        {clear_to, "frame", 0, 0},
        {clear_to, "", 0, 0},
        {instance, "paste", 2, 2},
        {instance, "past", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.menu.Value(c.text).value_or(0), c.exact) << c.text;
        EXPECT_EQ(refhost::EntryValue(c.menu, c.text).value_or(0), c.spelled) << c.text;
    }
}

// "Did you mean" hints: the one entry a few edits away, never a guess
// between several, never a far one.
TEST_F(Declared, TheNearestEntryIsOnlyAClearOne) {
    // This menu has entries that share long parts, such as the Composite ones, which makes it a
    // good test of near misses.
    const refhost::PopupMenu transfer = refhost::DeclaredMenu(*instance_, "Transfer");
    const refhost::PopupMenu instance = refhost::DeclaredMenu(*instance_, "Instance");
    const struct {
        const refhost::PopupMenu& menu;
        const char* text;
        A_long nearest;  // 0: none
    } cases[] = {
        {transfer, "multiplyy", 10},
        {transfer, "scren", 4},
        {transfer, "lihgten", 8},            // neighbours swapped
        {transfer, "Blend Clasic", 16},
        {transfer, "compsite over", 2},
        {transfer, "composite", 0},          // four edits from the nearest
        {transfer, "wobble", 0},
        {transfer, "16", 0},                 // numbers are checked as numbers
        {transfer, "", 0},
        {instance, "pste", 2},
        {instance, "cpy", 1},
    };
    // A text with one letter doubled, dropped or swapped still finds its entry: "multiplyy" gives
    // 10 and "lihgten" gives 8. An empty text gives no hint.
    for (const auto& c : cases) EXPECT_EQ(c.menu.Nearest(c.text).value_or(0), c.nearest) << c.text;
}

// A slider and a name that does not exist end in the same error type, so a caller needs one
// handler for both.
TEST_F(Declared, OnlyPopupsHaveMenus) {
    EXPECT_THROW(refhost::DeclaredMenu(*instance_, "Accumulation"), refhost::ControlValueError);
    EXPECT_THROW(refhost::DeclaredMenu(*instance_, "Opacity"), refhost::ControlValueError);
}

TEST_F(Declared, TheDescriptionShowsEachControlsDefaultAndChoicesWithoutTheSeparator) {
    const std::vector<std::string> lines = refhost::DescribeControls(*instance_);
    ASSERT_EQ(lines.size(), instance_->ControlCount() - 1);
    const struct {
        std::size_t line;
        // A fragment to be found in the line, not the whole line, so one line can be checked for
        // several parts.
        const char* text;
    } cases[] = {
        {0, "1 Instance      popup  enabled  default 1 Copy; 1 Copy, 2 Paste"},
        {2, "3 Accumulation  slider "},
        {2, " default 75.0 %; range 0.0 to 100.0 %"},
        {1, "13 Overlay, 14 Luminosity, 16 Blend - Classic"},
        {3, "4 Clear To      popup "},
        {3, "1 Transparent, 2 Current Frame"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(lines[c.line].find(c.text), std::string::npos)
            << "expected \"" << c.text << "\" in: " << lines[c.line];
    }
    EXPECT_EQ(lines[1].find("(-"), std::string::npos) << lines[1];
    const PF_ParamDef& transfer = instance_->Control(2);
    EXPECT_EQ(refhost::ChoiceText(transfer, 4), "4 Screen");
    // ChoiceText describes any value it is given, so the separator appears here with its raw menu
    // text, though the list above omits it. A value with no entry, 40, is printed as the bare
    // number.
    EXPECT_EQ(refhost::ChoiceText(transfer, 15), "15 (-");
    EXPECT_EQ(refhost::ChoiceText(transfer, 40), "40");
}

}  // namespace
