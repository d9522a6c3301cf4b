// The record actions: NEWADD's blank card (secretary included), NEWMOD keeping what the form does
// not show, ACTION after each, and the form's Ok and Cancel buttons with the browse they open over
// the form, its return to the form, the nesting limit, and an Ok whose add is refused.
#include <string>
#include <vector>

#include "form/update_form.h"
#include "form_fixture.h"

namespace {

using namespace runtime::key;

class RecordActionsTest : public FormFixture {
 protected:
  void set_secretary(int64_t record, std::string_view name) {
    station().get(record);
    other_buffer.SECRETARY = name;
    station().put();
    ASSERT_EQ(rt.error_code(), 0);
  }
};

uint8_t g_action_after = 0;

TEST_F(RecordActionsTest, NewaddAddsABlankCardAndLeavesActionAsTheFormLeftIt) {
  make_file(numbered(1));
  LAS.SECRETARY = "left over";
  type("Fresh");
  press(f(2));
  rt.run([] {
    NEWADD();
    g_action_after = ACTION;
  });
  EXPECT_EQ(g_action_after, 0);
  AddressRecord expected;
  expected.LAST = "Fresh";
  EXPECT_EQ(file_cards()[0], expected);

  press(kEsc);
  rt.run([] {
    NEWADD();
    g_action_after = ACTION;
  });
  EXPECT_EQ(g_action_after, 1);
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(file_names().size(), 2u);
}

TEST_F(RecordActionsTest, NewmodKeepsTheSecretaryTheFormDoesNotShowAndEndsWithActionZero) {
  make_file(numbered(2));
  set_secretary(cards[0].record, "Miss Penny");
  press(alt('c'));
  keys({kDown, kDown, kDown});
  type("Leeds");
  press(f(2));
  at_wait([] {});  // a key typed ahead would stop the completion pass
  press(alt('d'));
  press(kEsc);  // the delete is not confirmed
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  AddressRecord stored = card_number(cards[0].record);
  EXPECT_EQ(stored.CITY.trimmed(), "Leeds");
  EXPECT_EQ(stored.SECRETARY.trimmed(), "Miss Penny");
  EXPECT_EQ(file_names().size(), 2u);

  press(kEsc);
  LAS = card_number(cards[1].record);
  address_file().get(cards[1].record);
  rt.run([] {
    NEWMOD();
    g_action_after = ACTION;
  });
  EXPECT_EQ(g_action_after, 0);
}

TEST_F(RecordActionsTest, OkInAChangeFormAddsACopyShowsABrowseAndTheFormThenRewritesItsOwnCard) {
  make_file(numbered(3));
  set_secretary(cards[0].record, "Other secretary");
  set_secretary(cards[1].record, "Own secretary");
  press(kDown);
  press(kEnter);
  keys({kDown, kDown, kDown});
  type("Here");
  press(alt('o'));
  at_wait([&] {
    EXPECT_FALSE(form_open());  // a browse lies over the form
    EXPECT_EQ(list_names()[1], "Name02");
    EXPECT_EQ(list_names()[2], "Name02");
    EXPECT_EQ(file_names().size(), 4u);
  });
  press(kEsc);  // leaves the inner browse
  at_wait([&] {
    EXPECT_TRUE(form_open());
    EXPECT_EQ(status(), "Editing an existing record");
    EXPECT_EQ(selected_row(), 11);  // the field it was in
    EXPECT_EQ(console.text_at(11, 46, 4), "Here");
  });
  press(kDown);
  type("XY");
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  AddressRecord own = card_number(cards[1].record);
  EXPECT_EQ(own.CITY.trimmed(), "Here");
  EXPECT_EQ(own.STATE.view(), "XY");
  EXPECT_EQ(own.SECRETARY.trimmed(), "Own secretary");  // not the card the inner browse read last
  std::vector<AddressRecord> all = file_cards();
  ASSERT_EQ(all.size(), 4u);
  AddressRecord copy = all[1].STATE.view() == "XY" ? all[2] : all[1];
  EXPECT_EQ(copy.LAST.trimmed(), "Name02");
  EXPECT_EQ(copy.CITY.trimmed(), "Here");
  EXPECT_EQ(copy.STATE.view(), "  ");
  EXPECT_EQ(copy.SECRETARY.trimmed(), "Own secretary");
}

TEST_F(RecordActionsTest, CancelShowsABrowseOverTheFormAndWritesNothing) {
  make_file(numbered(2));
  press(kEnter);
  press(kDown);
  type("Zed");
  press(alt('c'));
  at_wait([&] {
    EXPECT_FALSE(form_open());
    EXPECT_TRUE(screen_shows("Find:"));
  });
  press(kEsc);
  at_wait([&] {
    EXPECT_TRUE(form_open());
    EXPECT_EQ(selected_row(), 9);
    EXPECT_EQ(console.text_at(9, 46, 3), "Zed");
  });
  press(f(7));
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(card_number(cards[0].record).FIRST.trimmed(), "#0");
  EXPECT_EQ(file_names().size(), 2u);
}

TEST_F(RecordActionsTest, TheButtonsNestBrowsesEightDeepAndBeyondThatOnlyBeep) {
  make_file(numbered(2));
  press(kEnter);
  for (int level = 0; level < kMaxButtonNesting; ++level) {
    press(alt('c'));
    press(kEnter);  // a form in the browse over the form
    at_wait([] {});
  }
  int beeps = 0;
  at_wait([&] {
    EXPECT_TRUE(form_open());
    beeps = console.beeps();
  });
  press(alt('c'));
  press(alt('o'));
  at_wait([&] {
    EXPECT_TRUE(form_open());  // no further browse
    EXPECT_EQ(console.beeps(), beeps + 2);
    EXPECT_EQ(file_names().size(), 2u);  // and no copy added
  });
  for (int level = 0; level < kMaxButtonNesting; ++level) {
    press(f(7));  // the form
    press(kEsc);  // the browse over the form beneath
    at_wait([] {});
  }
  at_wait([&] { EXPECT_TRUE(form_open()); });  // the first form
  press(f(7));
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

class RefusedOkTest : public FormFixture {
 protected:
  RefusedOkTest() {
    runtime::FileDeclaration d = address_declaration();
    d.key_attributes = 0x20;  // a key that refuses equal last names
    use_address_declaration(d);
  }
};

TEST_F(RefusedOkTest, AnOkWhoseAddIsRefusedSaysSoAndOpensNoBrowse) {
  make_file({"Single"});
  press(kEnter);
  press(alt('o'));
  at_wait([&] {
    EXPECT_TRUE(form_open());
    EXPECT_EQ(status(), "This key already exists");
  });
  press(kDown);
  at_wait([&] { EXPECT_EQ(status(), "Editing an existing record"); });
  press(f(7));
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  ASSERT_EQ(rt.error_code(), 0);
}

}  // namespace
