// The update form as users live in it, on the headless console through the browse: adding with
// Ctrl-Enter, Enter through every field and the completion pass, a key that stops the pass, undo
// with Esc, leaving with Up, the delete confirmation, grey + adding, help, and the layout over the
// browse.
#include <string>
#include <vector>

#include "form_fixture.h"

namespace {

using namespace runtime::key;

class FormTest : public FormFixture {};

TEST_F(FormTest, TheFormLiesOverTheBrowseWithItsFrameTitleAndButtons) {
  make_file(numbered(3));
  std::string browse_title, browse_find;
  at_wait([&] {
    browse_title = console.text_at(3, 26, 30);
    browse_find = console.text_at(5, 4, 73);
  });
  press(kEnter);
  at_wait([&] {
    // Window row r is screen row r + 1.
    EXPECT_EQ(console.text_at(2, 1, 80), '\xC9' + std::string(78, '\xCD') + "\xBB");
    EXPECT_EQ(console.text_at(22, 1, 80), '\xC8' + std::string(78, '\xCD') + "\xBC");
    EXPECT_EQ(console.text_at(3, 26, 30), browse_title);  // the browse's title shows through
    EXPECT_EQ(console.text_at(5, 4, 73), browse_find);    // and its locator line
    EXPECT_EQ(console.attr_at(3, 25), 0x1F);
    EXPECT_EQ(console.text_at(3, 2, 24), std::string(24, ' '));
    EXPECT_EQ(status(), "Editing an existing record");
    for (int c = 18; c <= 62; ++c) EXPECT_EQ(console.attr_at(4, c), 0x4F) << c;
    EXPECT_EQ(console.text_at(20, 27, 29), "\xB5   Ok    \xC6        \xB5 Cancel \xC6");
    EXPECT_EQ(console.attr_at(20, 27), 0x41);
    EXPECT_EQ(console.attr_at(20, 31), 0x4F);
    EXPECT_EQ(console.attr_at(20, 32), 0x4E);
    EXPECT_EQ(console.attr_at(20, 49), 0x4E);
    EXPECT_EQ(console.attr_at(20, 40), 0x1F);  // between the buttons: blue spaces
    // The list and the panel's labels stay visible; the cursor waits in Last.
    EXPECT_EQ(list_name(1), "Name01");
    EXPECT_EQ(console.text_at(8, 40, 6), "Last: ");
    EXPECT_EQ(console.text_at(8, 46, 15), "Name01         ");
    EXPECT_EQ(selected_row(), 8);
    for (int row = 6; row <= 18; ++row) {
      EXPECT_EQ(console.text_at(row, 1, 3), "\xBA  ") << row;
      EXPECT_EQ(console.text_at(row, 77, 4), "   \xBA") << row;
    }
  });
  press(kEsc);
  std::string browse_again;
  at_wait([&] { browse_again = console.text_at(20, 1, 80); });
  press(kEsc);
  run_browse();
  EXPECT_NE(browse_again.find("Change"), std::string::npos);  // the form's window is gone
  EXPECT_TRUE(console.script_done());
}

TEST_F(FormTest, CtrlEnterFromTheLastNameAloneAddsACardWithEveryOtherFieldBlank) {
  make_file(numbered(3));
  press(kIns);
  at_wait([&] {
    EXPECT_EQ(status(), "Adding a new record");
    EXPECT_EQ(console.text_at(8, 46, 15), std::string(15, ' '));
  });
  type("Zorro");
  press(f(2));
  at_wait([&] {
    EXPECT_FALSE(form_open());
    EXPECT_EQ(panel_last(), "Zorro");
    EXPECT_EQ(list_name(highlighted_row()), "Zorro");
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  std::vector<AddressRecord> all = file_cards();
  ASSERT_EQ(all.size(), 4u);
  AddressRecord expected;
  expected.LAST = "Zorro";
  EXPECT_EQ(all[3], expected);  // blank first name, street ... and secretary; phones 14 spaces
}

TEST_F(FormTest, EnterThroughToNotesRunsTheCompletionPassAndOnlyThenWrites) {
  make_file(numbered(2));
  press(kIns);
  type("Alpha");
  press(kEnter);
  type("Ann");
  press(kEnter);
  at_wait([&] { EXPECT_EQ(selected_row(), 10); });  // Street
  for (int i = 0; i < 4; ++i) press(kEnter);          // Street, City, State, Zip
  type("5551234567");
  at_wait([&] { EXPECT_EQ(console.text_at(13, 46, 14), "(555)-123-4567"); });
  for (int i = 0; i < 3; ++i) press(kEnter);          // Phone#1, Phone#2, Fax
  type("notes");
  at_wait([&] {
    EXPECT_EQ(selected_row(), 16);  // Notes
    EXPECT_EQ(file_names(), (std::vector<std::string>{"Name01", "Name02"}));  // nothing written yet
  });
  press(kEnter);
  at_wait([&] {
    EXPECT_FALSE(form_open());
    EXPECT_EQ(file_names(), (std::vector<std::string>{"Alpha", "Name01", "Name02"}));
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  AddressRecord stored = file_cards()[0];
  EXPECT_EQ(stored.FIRST.trimmed(), "Ann");
  EXPECT_EQ(stored.PHONE1.view(), "(555)-123-4567");
  EXPECT_EQ(stored.PHONE2.view(), std::string(14, ' '));
  EXPECT_EQ(stored.NOTES.trimmed(), "notes");
}

// Typed faster than the program reads, none lost: a burst of 500 keys into the street (a letter and
// Backspace, 250 times, then the street), and a paste of 10,000 characters into the notes, which
// keep their first 24 and, typed over again and again at the last place, the last one.
TEST_F(FormTest, ABurstOfFiveHundredKeysAndAPasteOfTenThousandCharactersArriveWhole) {
  make_file(numbered(1));
  press(kEnter);
  press(kDown);
  press(kDown);
  at_wait([&] { EXPECT_EQ(selected_row(), 10); });  // Street
  for (int i = 0; i < 250; ++i) {
    type("x");
    press(kBackspace);
  }
  type("9 Elm St");
  for (int i = 0; i < 7; ++i) press(kDown);          // City ... Fax#
  std::string paste;
  for (int i = 0; i < 10000; ++i) paste += static_cast<char>('a' + i % 26);
  type(paste);
  at_wait([&] { EXPECT_EQ(selected_row(), 16); });  // Notes
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  AddressRecord stored = file_cards()[0];
  EXPECT_EQ(stored.STREET.trimmed(), "9 Elm St");
  EXPECT_EQ(stored.NOTES.view(), paste.substr(0, 24) + paste.back());
  EXPECT_EQ(console.beeps(), 0) << "no key refused";
}

// F9 and F10, Ctrl-Home and Ctrl-End, move in the field: to its start, and to its last position,
// beyond the text, where End stops just after it.
TEST_F(FormTest, F9AndF10GoToTheFieldsStartAndItsLastPosition) {
  make_file(numbered(1));
  press(kIns);
  type("Smith");
  press(f(9));
  type("J");
  press(f(10));
  type("z");
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(file_cards()[0].LAST.view(), "Jmith" + std::string(9, ' ') + "z");
  EXPECT_EQ(console.beeps(), 0);
}

TEST_F(FormTest, AKeyDuringTheCompletionPassStopsItWhereItIs) {
  make_file(numbered(2));
  press(kIns);
  type("Beta");
  for (int i = 0; i < 9; ++i) press(kEnter);
  at_wait([&] { EXPECT_EQ(selected_row(), 16); });
  // Enter in Notes starts the pass; the key typed with it stops the pass in the first data field.
  press(kEnter);
  press(kEnd);
  at_wait([&] {
    EXPECT_TRUE(form_open());
    EXPECT_EQ(selected_row(), 8);
    EXPECT_EQ(machine.video.cursor_col() + 1, 46 + 4);  // End: after "Beta"
    EXPECT_EQ(file_names(), (std::vector<std::string>{"Name01", "Name02"}));
    EXPECT_EQ(status(), "Adding a new record");
  });
  // The field's own ending key then ends the stopped pass; nothing is stored until the next one.
  type("s");
  press(f(2));
  at_wait([&] {
    EXPECT_TRUE(form_open());
    EXPECT_EQ(selected_row(), 8);
    EXPECT_EQ(file_names(), (std::vector<std::string>{"Name01", "Name02"}));
  });
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Betas", "Name01", "Name02"}));
}

TEST_F(FormTest, EscUndoesTheTypingInAFieldAndASecondEscMovesBack) {
  make_file(numbered(2));
  station().get(cards[0].record);
  other_buffer.CITY = "Oslo";
  station().put();
  press(kEnter);
  keys({kDown, kDown, kDown});  // First, Street, City
  type("Bern");
  at_wait([&] { EXPECT_EQ(console.text_at(11, 46, 15), "Bern           "); });
  press(kEsc);
  at_wait([&] {
    EXPECT_EQ(console.text_at(11, 46, 15), "Oslo           ");
    EXPECT_EQ(selected_row(), 11);  // still in City
  });
  press(kEsc);
  at_wait([&] { EXPECT_EQ(selected_row(), 10); });  // Street
  keys({kEsc, kEsc, kEsc});  // First, Last, and out
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(card_number(cards[0].record).CITY.trimmed(), "Oslo");
}

TEST_F(FormTest, UpInLastLeavesWithoutAWrite) {
  make_file(numbered(2));
  AddressRecord before = card_number(cards[1].record);
  press(kDown);
  press(kEnter);
  type("Q");
  press(kUp);
  at_wait([&] {
    EXPECT_FALSE(form_open());
    EXPECT_EQ(list_names()[1], "Name02");
  });
  press(kIns);
  press(kUp);  // the same from an add: nothing stored
  at_wait([&] {
    EXPECT_FALSE(form_open());
    EXPECT_EQ(ACTION, 1);  // the form leaves ACTION as it found it
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(card_number(cards[1].record), before);
  EXPECT_EQ(file_names().size(), 2u);
}

TEST_F(FormTest, TheDeleteConfirmationDeletesOnEnterKeepsOnEscAndBeepsOtherwise) {
  make_file(numbered(3));
  press(kDown);
  press(kDel);
  int beeps = 0;
  at_wait([&] {
    EXPECT_EQ(status(), "Press ENTER to DELETE");
    EXPECT_EQ(console.text_at(8, 46, 15), "Name02         ");
    EXPECT_EQ(selected_row(), 0);  // the confirmation shows nothing
    beeps = console.beeps();
  });
  type("x");
  at_wait([&] {
    EXPECT_EQ(console.beeps(), beeps + 1);
    EXPECT_TRUE(form_open());
  });
  press(kEsc);
  at_wait([&] {
    EXPECT_FALSE(form_open());
    EXPECT_EQ(file_names().size(), 3u);
  });
  press(kDel);
  press(kEnter);
  at_wait([&] {
    EXPECT_FALSE(form_open());
    EXPECT_EQ(list_names()[1], "Name03");
    EXPECT_EQ(highlighted_row(), 2);  // the card that followed the deleted one
  });
  press(kDel);
  press(kUp);  // Up backs into the card; reaching the end marker from Notes deletes
  at_wait([&] { EXPECT_EQ(selected_row(), 16); });
  press(kEnter);
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Name01"}));
}

TEST_F(FormTest, GreyPlusKeepsAddingUntilTheFormIsLeftWithoutStoring) {
  make_file(numbered(1));
  press(kKeypadPlus);
  type("One");
  press(f(2));
  at_wait([&] {
    EXPECT_TRUE(form_open());
    EXPECT_EQ(status(), "Adding a new record");
    EXPECT_EQ(console.text_at(8, 46, 15), std::string(15, ' '));
  });
  type("Two");
  press(f(2));
  at_wait([&] { EXPECT_TRUE(form_open()); });
  press(f(7));  // the cancel key leaves without storing
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Name01", "One", "Two"}));
}

TEST_F(FormTest, F1ShowsTheFormsHelpAndReturnsToTheSameField) {
  make_file(numbered(1));
  press(kEnter);
  press(kDown);
  type("Ed");
  press(f(1));
  at_wait([&] {
    EXPECT_TRUE(screen_shows("Card form"));
    EXPECT_TRUE(screen_shows("F2 stands for Ctrl-Enter, F7 for cancel"));
  });
  press(kEsc);
  at_wait([&] {
    EXPECT_FALSE(screen_shows("Card form"));
    EXPECT_EQ(selected_row(), 9);  // First again, with what was typed
    EXPECT_EQ(console.text_at(9, 46, 3), "Ed ");
  });
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(f(1));
  at_wait([&] { EXPECT_TRUE(screen_shows("F2 stands for Ctrl-Enter")); });  // the browse's own help
  press(kEsc);
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(file_cards()[0].FIRST.trimmed(), "Ed");
}

TEST_F(FormTest, AnUnclaimedAlertedKeyBeepsAndStaysInTheField) {
  make_file(numbered(1));
  press(kEnter);
  press(kDown);
  int beeps = 0;
  at_wait([&] { beeps = console.beeps(); });
  press(ctrl('b'));
  at_wait([&] {
    EXPECT_EQ(console.beeps(), beeps + 1);
    EXPECT_EQ(selected_row(), 9);
  });
  press(kEsc);
  press(kEsc);
  press(kEsc);
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

TEST_F(FormTest, AnEmptyFileOpensTheFormForANewCard) {
  make_file({});
  at_wait([&] {
    EXPECT_TRUE(form_open());
    EXPECT_EQ(status(), "Adding a new record");
  });
  type("\x90mile");
  press(kEnter);
  type("Zo\x89");
  press(f(2));
  at_wait([&] {
    EXPECT_FALSE(form_open());
    EXPECT_EQ(list_name(1), "\x90mile");
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  ASSERT_EQ(file_cards().size(), 1u);
  EXPECT_EQ(file_cards()[0].FIRST.trimmed(), "Zo\x89");
}

}  // namespace
