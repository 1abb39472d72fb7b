// The one table of how hosts spell the effect's entries: every entry's
// spelling names it again, and the short spellings and numbers are taken
// where they are meant to be.
#include <gtest/gtest.h>

#include "refhost/module/ModuleLoader.h"
#include "refhost/session/ControlSpellings.h"
#include "refhost/session/PopupMenu.h"
#include "refhost/session/Session.h"

namespace {

// The loop checks the round trip from value to spelling and back for the three menus; the table
// then covers texts typed by users, including ones that must be refused.
TEST(ControlSpellings, EverySpellingNamesItsEntryAndTheShortOnesAreTaken) {
    refhost::Session session(refhost::DefaultModulePath());
    const auto instance = session.NewInstance();
    const refhost::PopupMenu menus[] = {refhost::DeclaredMenu(*instance, refhost::kInstanceControl),
                                        refhost::DeclaredMenu(*instance, refhost::kTransferControl),
                                        refhost::DeclaredMenu(*instance, refhost::kClearToControl)};
    for (const refhost::PopupMenu& menu : menus) {
        // Menu values count from 1, which lets 0 stand for "no entry" in the value_or calls below.
        for (A_long v = 1; v <= menu.Count(); ++v) {
            const std::string spelling = refhost::EntrySpelling(menu, v);
            // A separator holds a value of its own but cannot be chosen, so its spelling is empty
            // and the round trip is skipped.
            if (menu.IsSeparator(v)) {
                EXPECT_EQ(spelling, "") << menu.control() << " " << v;
                continue;
            }
            EXPECT_EQ(refhost::EntryValue(menu, spelling).value_or(0), v) << spelling;
            // The full menu text must stay usable beside the spelling, even where the spelling is
            // shorter.
            EXPECT_EQ(refhost::EntryValue(menu, menu.Text(v)).value_or(0), v) << menu.Text(v);
        }
    }
    const refhost::PopupMenu& transfer = menus[1];
    const refhost::PopupMenu& clear_to = menus[2];
    EXPECT_EQ(refhost::EntrySpelling(transfer, 2), "composite-over");
    EXPECT_EQ(refhost::EntrySpelling(clear_to, 2), "current");
    // The same spelling can be had from the control's name and the entry's text, without a menu.
    EXPECT_EQ(refhost::EntrySpelling(refhost::kClearToControl, "Current Frame"), "current");
    const struct {
        // A reference into the array above, so the menus must stay alive while the table is used.
        const refhost::PopupMenu& menu;
        const char* text;
        bool numbers;
        A_long value;  // 0: none
    } cases[] = {
        {clear_to, "current", false, 2},   {clear_to, "Current_Frame", false, 2},
        {clear_to, "curr", false, 0},      {transfer, "current", false, 0},  // the short one is Clear To's
        {transfer, "4", true, 4},          {transfer, "4", false, 0},
        {transfer, "15", true, 0},         // the separator
        {transfer, "19", true, 0},         {transfer, "0004", true, 0},
        {transfer, "Soft light", false, 6},
    };
    // The flag decides whether digits count: "4" gives 4 with it and nothing without it. Even with
    // it, 19 lies past the last entry and "0004" has too many digits. "curr" shows that a mere
    // beginning of a spelling is not enough.
    for (const auto& c : cases) {
        EXPECT_EQ(refhost::EntryValue(c.menu, c.text, c.numbers).value_or(0), c.value)
            << c.menu.control() << ": " << c.text;
    }
}

}  // namespace
