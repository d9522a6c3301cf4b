// The browse's record actions and what it sees of another station's changes: every action key opens
// the update form in its mode, and leaving the form without storing brings the browse back unchanged; a card
// another station changed shows on the panel at the next key; a card it deleted cannot be changed or
// deleted. Also the help hook after field entry.
#include <string>
#include <vector>

#include "browse_fixture.h"
#include "lowlevel/lowlevel.h"
#include "screens/screens.h"

namespace {

using namespace runtime::key;

class BrowseActionsTest : public BrowseFixture {
 protected:
  int cards_in_file() {
    runtime::KeyedFile& file = station();
    file.set_start();
    int n = 0;
    for (file.next(); rt.error_code() == 0; file.next()) ++n;
    return n;
  }
  std::vector<std::string> names_in_file() {
    std::vector<std::string> names;
    runtime::KeyedFile& file = station();
    file.set_start();
    for (file.next(); rt.error_code() == 0; file.next()) names.emplace_back(other_buffer.LAST.trimmed());
    return names;
  }
  // The hot key on list row 2 after another station deleted its card; then `store`, the key that
  // would store or delete in a form the hot key opened, and Esc to leave form and browse.
  void hot_key_on_vanished_card(int key, int store) {
    make_file(numbered(8));
    at_wait([&] {
      station().get(cards[1].record);
      station().remove();
      ASSERT_EQ(rt.error_code(), 0);
    });
    press(runtime::key::kDown);  // onto the vanished card: the panel keeps Name01
    at_wait([&] { EXPECT_EQ(panel_last(), "Name01"); });
    press(key);
    at_wait([&] {
      EXPECT_FALSE(screen_shows("Editing an existing record"));
      EXPECT_FALSE(screen_shows("Press ENTER to DELETE"));
      EXPECT_EQ(list_name(2), "Name03");
    });
    press(store);  // in the browse this opens the change form for the highlighted Name03
    at_wait([&] {
      EXPECT_TRUE(screen_shows("Editing an existing record"));
      EXPECT_EQ(panel_last(), "Name03");
    });
    press(runtime::key::kEsc);
    press(runtime::key::kEsc);
    run_browse();
    EXPECT_TRUE(console.script_done());
    std::vector<std::string> expected = numbered(8);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(names_in_file(), expected);
  }
};

struct ActionKey {
  int key;
  const char* mode;
};

TEST_F(BrowseActionsTest, EveryActionKeyOpensTheFormInItsModeAndComesBackToTheSameList) {
  make_file(numbered(15));
  const char* add = "Adding a new record";
  const char* change = "Editing an existing record";
  const char* remove = "Press ENTER to DELETE";
  const ActionKey keys[] = {{kIns, add},           {kKeypadPlus, add}, {kEnter, change},   {kCtrlEnter, change},
                            {kDel, remove},        {alt('a'), add},    {alt('c'), change}, {alt('d'), remove}};
  std::vector<std::string> page;
  press(kDown);
  press(kDown);
  at_wait([&] { page = list_names(); });
  for (const ActionKey& k : keys) {
    press(k.key);
    at_wait([this, k] {
      EXPECT_TRUE(screen_shows(k.mode)) << k.mode;
    });
    press(kEsc);  // leaves the form without storing
    at_wait([&, k] {
      EXPECT_FALSE(screen_shows(k.mode)) << k.key;
      EXPECT_EQ(list_names(), page) << k.key;
      EXPECT_EQ(highlighted_row(), 3) << k.key;
      EXPECT_EQ(panel_last(), "Name03") << k.key;
    });
  }
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(cards_in_file(), 15);
  EXPECT_EQ(ACTION, 0);
}

TEST_F(BrowseActionsTest, AnotherStationsChangeShowsOnThePanelAtTheNextKey) {
  make_file(numbered(8));
  press(kDown);
  at_wait([&] {
    EXPECT_EQ(panel(10, 46, 15), "");
    station().get(cards[1].record);
    other_buffer.CITY = "Elsewhere";
    other_buffer.PHONE1 = "(555)-010-2030";
    station().put();
    ASSERT_EQ(rt.error_code(), 0);
    EXPECT_EQ(panel(10, 46, 15), "");  // the browse has not looked yet
  });
  press(kHome);
  press(kDown);
  at_wait([&] {
    EXPECT_EQ(panel_last(), "Name02");
    EXPECT_EQ(panel(10, 46, 15), "Elsewhere");
    EXPECT_EQ(panel(12, 46, 14), "(555)-010-2030");
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

TEST_F(BrowseActionsTest, ACardAnotherStationDeletedCannotBeChangedOrDeleted) {
  make_file(numbered(8));
  press(kDown);
  at_wait([&] {
    station().get(cards[1].record);
    station().remove();
    ASSERT_EQ(rt.error_code(), 0);
  });
  for (int key : {int(kEnter), int(kCtrlEnter), int(kDel)}) {
    press(key);
    at_wait([&, key] {
      EXPECT_FALSE(screen_shows("Editing an existing record")) << key;
      EXPECT_FALSE(screen_shows("Press ENTER to DELETE")) << key;
      EXPECT_EQ(list_name(2), "Name02") << key;  // the list keeps the name until the next reload
      EXPECT_EQ(highlighted_row(), 2) << key;
      EXPECT_EQ(panel_last(), "Name02") << key;  // the panel keeps the card it last read
    });
  }
  press(kUp);
  press(kEnter);  // the card above still exists: the form opens for it
  at_wait([&] { EXPECT_TRUE(screen_shows("Editing an existing record")); });
  press(kEsc);
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(cards_in_file(), 7);
}

// A hot key on a row whose card another station deleted: the panel still shows the card above it,
// and a form opened there would store a copy of that card (Alt-C) or report a delete that never
// happened (Alt-D). Neither opens the form, and the reload drops the vanished name from the list.
TEST_F(BrowseActionsTest, AltCLeavesACardAnotherStationDeletedAlone) {
  hot_key_on_vanished_card(alt('c'), kCtrlEnter);
}
TEST_F(BrowseActionsTest, AltDLeavesACardAnotherStationDeletedAlone) {
  hot_key_on_vanished_card(alt('d'), kEnter);
}

TEST_F(BrowseActionsTest, TheCancelKeyLeavesTheBrowse) {
  make_file(numbered(3));
  rt.alias(f(7), CANCEL_KEY);
  press(f(7));
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(console.text_at(2, 1, 1), " ");  // the browse window is closed
}

TEST_F(BrowseActionsTest, AftentTurnsF1IntoHelpAndKeyCode9999AndLeavesOtherKeysAlone) {
  HelpText help{"Some screen", {"first line of help"}};
  screen_help = &help;
  for (int key : {int(kEnter), int(kDown), f(2), 9999}) {
    SETKCD(static_cast<int16_t>(key));
    LAST_BUTTON = LEFT_BUTTON;
    AFTENT();
    EXPECT_EQ(rt.keycode(), key);
    EXPECT_EQ(LAST_BUTTON, LEFT_BUTTON);
  }
  bool seen = false;
  at_wait([&] { seen = screen_shows("first line of help") && screen_shows("Some screen"); });
  press(kEsc);
  SETKCD(static_cast<int16_t>(f(1)));
  LAST_BUTTON = LEFT_BUTTON;
  AFTENT();
  EXPECT_TRUE(seen);
  EXPECT_EQ(rt.keycode(), 9999);
  EXPECT_EQ(LAST_BUTTON, NO_BUTTON);
  EXPECT_FALSE(screen_shows("first line of help"));
}

}  // namespace
