// The address browse's screen and list: the layout cell for cell, short and full pages, the arrows,
// the highlight, line and page moves over equal last names, reloads, and the way out.
#include <array>
#include <string>
#include <vector>

#include "browse_fixture.h"
#include "pc/text_adapter.h"
#include "screens/screens.h"
#include "sqlite_tool.h"

namespace {

using namespace runtime::key;

class BrowseTest : public BrowseFixture {};

// The browse window as the layout table describes it, built cell by cell in window coordinates.
class ExpectedWindow {
 public:
  ExpectedWindow() {
    for (auto& row : cells_) row.fill({' ', 0x1F});
  }
  void put(int row, int col, std::string_view text, uint8_t attr = 0x1F) {
    for (std::size_t i = 0; i < text.size(); ++i)
      cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1) + i] = {static_cast<uint8_t>(text[i]), attr};
  }
  void paint(int row, int from, int to, uint8_t attr) {
    for (int c = from; c <= to; ++c) cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c - 1)].attr = attr;
  }
  pc::Cell at(int row, int col) const { return cells_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)]; }

 private:
  std::array<std::array<pc::Cell, 80>, 21> cells_;
};

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// The static part of the browse screen, straight from the layout table.
ExpectedWindow browse_layout() {
  ExpectedWindow w;
  w.put(1, 1, '\xC9' + repeat('\xCD', 78) + "\xBB");
  for (int r = 2; r <= 20; ++r) {
    w.put(r, 1, "\xBA");
    w.put(r, 80, "\xBA");
  }
  w.put(21, 1, '\xC8' + repeat('\xCD', 78) + "\xBC");
  w.put(2, 28, "Kestrova");
  w.put(2, 37, "-", 0x1B);
  w.put(2, 38, " Your card index", 0x1B);
  w.put(4, 31, "Find", 0x1E);
  w.put(4, 35, ":");
  for (int left : {4, 30}) {
    int right = left == 4 ? 25 : 76;
    w.put(5, left, '\xDA' + repeat('\xC4', right - left - 1) + "\xBF");
    w.put(17, left, '\xC0' + repeat('\xC4', right - left - 1) + "\xD9");
    for (int r = 6; r <= 16; ++r) {
      w.put(r, left, "\xB3");
      w.put(r, right, "\xB3");
    }
  }
  w.put(6, 33, '\xDA' + repeat('\xC4', 39) + "\xBF");
  for (int r = 7; r <= 15; ++r) {
    w.put(r, 33, "\xB3");
    w.put(r, 73, "\xB3");
  }
  w.put(16, 33, '\xC0' + repeat('\xC4', 8) + "(\xDB\xDB)" + repeat('\xC4', 15) + "(\xDB\xDB)" + repeat('\xC4', 8) + "\xD9");
  w.paint(16, 43, 44, 0x17);
  w.paint(16, 62, 63, 0x17);
  w.put(7, 40, "Last: ");
  w.put(8, 39, "First: ");
  w.put(9, 38, "Street: ");
  w.put(10, 40, "City: ");
  w.put(10, 61, " State: ");
  w.put(11, 36, "Zip Code: ");
  w.put(12, 37, "Phone#1: ");
  w.put(13, 37, "Phone#2: ");
  w.put(14, 39, " Fax#: ");
  w.put(15, 38, " Notes: ");
  struct Button {
    int left, right;
    const char* label;
    int accent_from, accent_to;
  };
  for (const Button& b : {Button{8, 16, "  Add  ", 12, 13}, Button{25, 34, " Change ", 28, 32},
                          Button{43, 52, " Delete ", 46, 50}, Button{60, 68, "  Esc  ", 0, -1}}) {
    w.put(19, b.left, "\xB5", 0x41);
    w.put(19, b.right, "\xC6", 0x41);
    w.put(19, b.left + 1, b.label, 0x4F);
    w.paint(19, b.accent_from, b.accent_to, 0x4E);
  }
  return w;
}

// Every cell of the window's rows that differs from the expectation, as "row,col: got/expected".
std::string differences(const console::HeadlessConsole& console, const ExpectedWindow& w) {
  std::string out;
  for (int r = 1; r <= 21; ++r)
    for (int c = 1; c <= 80; ++c) {
      pc::Cell want = w.at(r, c);
      auto got_ch = static_cast<uint8_t>(console.text_at(r + 1, c, 1)[0]);
      uint8_t got_attr = console.attr_at(r + 1, c);
      if (got_ch != want.ch || got_attr != want.attr)
        out += std::to_string(r) + "," + std::to_string(c) + ": " + std::to_string(got_ch) + "/" +
               std::to_string(got_attr) + " want " + std::to_string(want.ch) + "/" + std::to_string(want.attr) + "\n";
    }
  return out;
}

TEST_F(BrowseTest, ScreenMatchesTheLayoutCellForCell) {
  make_file({"Carter", "Adams", "Baker"});
  // A full card for the detail panel: phone fields are stored already formatted.
  address_file().get(cards[1].record);
  LAS.FIRST = "Ann";
  LAS.STREET = "12 Long Street Apartment";
  LAS.CITY = "Springfield";
  LAS.STATE = "IL";
  LAS.ZIP = "62701";
  LAS.PHONE1 = "(217)-555-0101";
  LAS.PHONE2 = "(217)-555-0102";
  LAS.FAX = "(217)-555-0199";
  LAS.SECRETARY = "Never shown";
  LAS.NOTES = "Prefers mornings";
  address_file().put();
  ASSERT_EQ(rt.error_code(), 0);

  ExpectedWindow want = browse_layout();
  want.put(6, 6, " Adams           ", kHighlight);
  want.put(7, 6, " Baker           ");
  want.put(8, 6, " Carter          ");
  want.put(7, 46, "Adams");
  want.put(8, 46, "Ann");
  want.put(9, 46, "12 Long Street Apartment");
  want.put(10, 46, "Springfield");
  want.put(10, 69, "IL");
  want.put(11, 46, "62701");
  want.put(12, 46, "(217)-555-0101");
  want.put(13, 46, "(217)-555-0102");
  want.put(14, 46, "(217)-555-0199");
  want.put(15, 46, "Prefers mornings");
  at_wait([&] {
    EXPECT_EQ(differences(console, want), "");
    EXPECT_EQ(machine.video.cursor_row() + 1, kFindRow);
    EXPECT_EQ(machine.video.cursor_col() + 1, kFindCol);
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

TEST_F(BrowseTest, FiveCardsFitOnePageAndDownWrapsFromTheLastRow) {
  make_file(numbered(5));
  auto at = [&](int row) {
    return [this, row] {
      EXPECT_EQ(highlighted_row(), row);
      EXPECT_EQ(panel_last(), "Name0" + std::to_string(row));
    };
  };
  at_wait([&] {
    EXPECT_EQ(list_names(), (std::vector<std::string>{"Name01", "Name02", "Name03", "Name04", "Name05", "", "", "", "", "", ""}));
    EXPECT_EQ(arrow_top(), ' ');
    EXPECT_EQ(arrow_bottom(), ' ');
    EXPECT_EQ(highlighted_row(), 1);
  });
  press(kUp);  // row 1 at the top of the file: nothing moves
  at_wait(at(1));
  for (int row = 2; row <= 5; ++row) {
    press(kDown);
    at_wait(at(row));
  }
  press(kDown);
  at_wait(at(1));
  at_wait([&] { EXPECT_EQ(list_name(1), "Name01"); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

TEST_F(BrowseTest, HighlightIsBlueOnGreyOverColumnsSixToTwentyTwoOfOneRow) {
  make_file(numbered(5));
  press(kDown);
  press(kDown);
  at_wait([&] {
    for (int i = 1; i <= 11; ++i)
      for (int col = kArrowCol; col <= kListCol + 17; ++col) {
        bool in_bar = i == 3 && col >= 6 && col <= 22;
        EXPECT_EQ(console.attr_at(kListRow + i - 1, col), in_bar ? kHighlight : kWindow) << "row " << i << " col " << col;
      }
  });
  press(kEsc);
  run_browse();
}

TEST_F(BrowseTest, ElevenCardsFillThePageWithoutArrowsAndDownOnRowElevenStays) {
  make_file(numbered(11));
  std::vector<std::string> all;
  for (int i = 1; i <= 11; ++i) all.push_back((i < 10 ? "Name0" : "Name") + std::to_string(i));
  auto full_page_without_arrows = [&] {
    EXPECT_EQ(list_names(), all);
    EXPECT_EQ(arrow_top(), ' ');
    EXPECT_EQ(arrow_bottom(), ' ');
  };
  at_wait(full_page_without_arrows);
  press(kEnd);
  press(kDown);
  at_wait(full_page_without_arrows);
  at_wait([&] {
    EXPECT_EQ(highlighted_row(), 11);
    EXPECT_EQ(panel_last(), "Name11");
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

TEST_F(BrowseTest, TwelfthCardShowsTheDownArrowAndScrollingSwapsItForTheUpArrow) {
  make_file(numbered(12));
  at_wait([&] {
    EXPECT_EQ(arrow_top(), ' ');
    EXPECT_EQ(arrow_bottom(), '\x19');
    EXPECT_EQ(console.attr_at(kListRow + 10, kArrowCol), kWindow);
  });
  press(kEnd);
  press(kDown);
  at_wait([&] {
    EXPECT_EQ(list_name(1), "Name02");
    EXPECT_EQ(list_name(11), "Name12");
    EXPECT_EQ(highlighted_row(), 11);
    EXPECT_EQ(panel_last(), "Name12");
    EXPECT_EQ(arrow_top(), '\x18');
    EXPECT_EQ(arrow_bottom(), ' ');
  });
  for (int i = 0; i < 11; ++i) press(kUp);  // ten to row 1, the eleventh scrolls back to the first card
  at_wait([&] {
    EXPECT_EQ(list_name(1), "Name01");
    EXPECT_EQ(highlighted_row(), 1);
    EXPECT_EQ(arrow_top(), ' ');
    EXPECT_EQ(arrow_bottom(), '\x19');
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

// Thirteen Smiths among other names, added out of order: line moves down to the last card and back
// up to the first must meet every card once, equal names in record-number order.
TEST_F(BrowseTest, LineMovesCrossEqualLastNamesWithoutSkippingOrRepeating) {
  std::vector<std::string> names;
  for (int i = 0; i < 13; ++i) {
    names.push_back("Smith");
    if (i % 3 == 0) names.push_back(i % 2 ? "Adams" : "Young");
  }
  names.push_back("Miller");
  make_file(names);
  std::vector<Card> order = in_key_order();
  std::vector<std::string> seen;
  auto record = [&] { seen.push_back(panel_tag()); };
  at_wait(record);
  for (std::size_t i = 1; i < order.size(); ++i) {
    press(kDown);
    at_wait(record);
  }
  press(kDown);  // the last card on row 11: nothing follows
  at_wait(record);
  for (std::size_t i = 1; i < order.size(); ++i) {
    press(kUp);
    at_wait(record);
  }
  press(kEsc);
  run_browse();

  std::vector<std::string> want;
  for (const Card& c : order) want.push_back(c.tag);
  want.push_back(order.back().tag);
  for (std::size_t i = order.size() - 1; i-- > 0;) want.push_back(order[i].tag);
  EXPECT_EQ(seen, want);
}

struct PageStep {
  int key;
  const char* first_on_page;
  int highlighted;
};

TEST_F(BrowseTest, PageKeysMoveByWholePagesAndKeepTheRowUntilTheEnds) {
  make_file(numbered(30));
  const PageStep steps[] = {
      {kPgDn, "Name12", 1},  {kPgDn, "Name20", 1},  {kPgDn, "Name20", 11}, {kPgDn, "Name20", 11},
      {kPgUp, "Name09", 11}, {kPgUp, "Name01", 11}, {kPgUp, "Name01", 1},  {kPgUp, "Name01", 1},
  };
  for (const PageStep& s : steps) {
    press(s.key);
    at_wait([this, s] {
      EXPECT_EQ(list_name(1), s.first_on_page) << s.key;
      EXPECT_EQ(highlighted_row(), s.highlighted) << s.key << " " << s.first_on_page;
    });
  }
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

struct EndsStep {
  int key;
  const char* first_on_page;
  int highlighted;
  char up_arrow, down_arrow;
};

TEST_F(BrowseTest, CtrlPageKeysLoadTheEndsOfTheFileAndHomeEndStayOnThePage) {
  make_file(numbered(30));
  const EndsStep steps[] = {
      {kCtrlPgDn, "Name20", 11, '\x18', ' '}, {kHome, "Name20", 1, '\x18', ' '},
      {kEnd, "Name20", 11, '\x18', ' '},      {kCtrlPgDn, "Name20", 11, '\x18', ' '},
      {kCtrlPgUp, "Name01", 1, ' ', '\x19'},  {kEnd, "Name01", 11, ' ', '\x19'},
      {kHome, "Name01", 1, ' ', '\x19'},
  };
  for (const EndsStep& s : steps) {
    press(s.key);
    at_wait([this, s] {
      EXPECT_EQ(list_name(1), s.first_on_page) << s.key;
      EXPECT_EQ(highlighted_row(), s.highlighted) << s.key;
      EXPECT_EQ(arrow_top(), s.up_arrow) << s.key;
      EXPECT_EQ(arrow_bottom(), s.down_arrow) << s.key;
    });
  }
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

TEST_F(BrowseTest, HelpShowsTheKeysAndLeavesTheListAsItWas) {
  make_file(numbered(15));
  std::string before;
  press(kDown);
  at_wait([&] { before = console.dump(); });
  press(f(1));
  at_wait([&] {
    EXPECT_TRUE(screen_shows("Card list"));
    EXPECT_TRUE(screen_shows("Ctrl-PgUp"));
  });
  press(kEsc);  // closes the help window only
  at_wait([&] {
    EXPECT_EQ(console.dump(), before);
    EXPECT_EQ(highlighted_row(), 2);
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

TEST_F(BrowseTest, ReloadThatFindsFewerCardsBlanksTheRowsBelow) {
  make_file(numbered(20));
  press(kPgDn);
  at_wait([&] { EXPECT_EQ(list_name(1), "Name10"); });
  at_wait([&] {
    for (const Card& c : cards)
      if (c.last >= "Name15") {
        station().get(c.record);
        station().remove();
        ASSERT_EQ(rt.error_code(), 0);
      }
  });
  press(alt('a'));  // the add through its hot key reloads the page from its first card
  at_wait([&] { EXPECT_TRUE(screen_shows("Adding a new record")); });
  press(kEsc);
  at_wait([&] {
    EXPECT_EQ(list_names(), (std::vector<std::string>{"Name10", "Name11", "Name12", "Name13", "Name14", "", "", "", "", "", ""}));
    for (int i = 6; i <= 11; ++i)
      EXPECT_EQ(console.text_at(kListRow + i - 1, kListCol, 17), std::string(17, ' ')) << i;
    EXPECT_EQ(highlighted_row(), 1);
    EXPECT_EQ(arrow_bottom(), ' ');
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

// An Up or Down waiting in the keyboard buffer is taken before the panel is redrawn. The highlighted
// card on row 3 was deleted by another station, so the panel keeps what it last read: with both
// Downs typed ahead that is still the card of row 1; with a pause between them it is row 2's.
class TypeAheadTest : public BrowseFixture {
 protected:
  void run_scenario(bool typed_ahead) {
    make_file(numbered(30));
    at_wait([&] {
      station().get(cards[2].record);
      station().remove();
    });
    press(kDown);
    if (!typed_ahead) at_wait([] {});  // the program waits between the two keys
    press(kDown);
    at_wait([&] {
      EXPECT_EQ(highlighted_row(), 3);
      EXPECT_EQ(panel_last(), typed_ahead ? "Name01" : "Name02");
    });
    press(kEnd);
    for (int i = 0; i < 4; ++i) press(kDown);  // four scrolls in one go
    at_wait([&] {
      EXPECT_EQ(list_name(1), "Name05");
      EXPECT_EQ(list_name(11), "Name15");
      EXPECT_EQ(highlighted_row(), 11);
      EXPECT_EQ(panel_last(), "Name15");
    });
    press(kEsc);
    run_browse();
    EXPECT_TRUE(console.script_done());
  }
};

TEST_F(TypeAheadTest, DownsTypedAheadMoveOncePerKeyAndRedrawThePanelOnlyAtThePause) { run_scenario(true); }
TEST_F(TypeAheadTest, DownsWithAPauseBetweenRedrawThePanelForEachKey) { run_scenario(false); }

TEST_F(BrowseTest, ExitPutsBackActionContextAliasesHelpAndTheScreenBeneath) {
  make_file(numbered(3));
  rt.screen().show(13, 20, "underneath", 0x2A);
  std::string beneath = console.dump();
  ACTION = 7;
  PROC_CONTEXT.MOUSE_ACTIVE = 0;
  PROC_CONTEXT.MOUSE_LIMITS = {3, 4, 20, 60};
  ProcContext caller = PROC_CONTEXT;
  rt.alias(f(9), kCtrlHome);
  std::vector<runtime::Alias> aliases = rt.aliases();
  HelpText caller_help{"Caller", {}};
  screen_help = &caller_help;
  at_wait([&] {
    EXPECT_EQ(PROC_CONTEXT.MOUSE_ACTIVE, 1);
    EXPECT_NE(screen_help, &caller_help);
    rt.alias(f(9), f(9));
    rt.alias(f(3), kEnter);
  });
  press(kDown);
  press(kIns);
  press(kEsc);  // leaves the form stand-in
  press(kEsc);
  run_browse();
  EXPECT_EQ(ACTION, 7);
  EXPECT_EQ(PROC_CONTEXT, caller);
  EXPECT_EQ(rt.aliases(), aliases);
  EXPECT_EQ(screen_help, &caller_help);
  EXPECT_EQ(console.dump(), beneath);
  EXPECT_EQ(console.attr_at(13, 20), 0x2A);
}

TEST_F(BrowseTest, EmptyFileOpensTheFormForAnAddAndLeavingItEndsTheBrowse) {
  make_file({});
  at_wait([&] {
    EXPECT_TRUE(screen_shows("Adding a new record"));
    EXPECT_EQ(console.attr_at(8, 46), 0x71);  // the cursor waits in the last-name field
    EXPECT_EQ(list_names(), std::vector<std::string>(11, ""));
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(console.text_at(2, 1, 1), " ");  // the browse window is closed
  EXPECT_EQ(ACTION, 0);
}

// The reads of one key's handling may share a read transaction, but none is left open while the
// browse waits for the next key: another tool can then empty the log, which it cannot while any
// reader still uses it.
TEST_F(BrowseTest, NoReadTransactionIsLeftOpenWhileTheBrowseWaits) {
  make_file(numbered(30));
  auto log_can_be_emptied = [] { EXPECT_TRUE(tool_checkpoint(kAddressFileName)); };
  at_wait(log_can_be_emptied);
  press(kPgDn);
  at_wait(log_can_be_emptied);
  press(kDown);
  at_wait([&] {
    log_can_be_emptied();
    EXPECT_EQ(panel_last(), "Name13");
  });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
}

}  // namespace
