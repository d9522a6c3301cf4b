// The browse driven by the mouse through the driver, the idle procedure and the mouse services, the
// whole program on the headless console: the scroll bar, clicks and double clicks on the list, the
// bar held down, the push buttons and the right button.
#include <string>
#include <vector>

#include "browse_fixture.h"
#include "program/kestrova.h"
#include "runtime/clock.h"
#include "runtime/errors.h"

namespace {

using namespace runtime::key;
using Button = console::HeadlessConsole::Button;

class BrowseMouseTest : public BrowseFixture {
 protected:
  static constexpr int kBarCol = 23, kButtonRow = 20;

  // The program from its start, on a card file with these names, with a mouse unless told not to.
  void start(const std::vector<std::string>& names, bool mouse = true) {
    make_file(names);
    address_file().close();
    if (mouse) console.with_mouse();
  }
  int run() { return rt.run(KESTROVA); }
  // A click on list row i, at the name.
  void click_row(int i) { console.click(kListRow + i - 1, kListCol + 3); }
  std::string bar() const {
    std::string column;
    for (int row = kListRow; row < kListRow + 11; ++row) column += console.text_at(row, kBarCol, 1);
    return column;
  }
  // Runs f at the browse's next wait for a key: the mouse handling's own waits (for a second press,
  // before the held-button repeat) take at most a quarter second of virtual time, and this lets more
  // pass before the call.
  void after_click(std::function<void()> f) {
    console.advance(30);
    console.call(std::move(f));
  }
  // What the form was opened for, seen from inside it: ACTION and the card's last name.
  struct FormCall {
    int action = -1;
    std::string last;
  };
  // Records the next form opened (at its first wait) and leaves it with Esc.
  void expect_form(FormCall& call) {
    after_click([this, &call] {
      call.action = ACTION;
      call.last = std::string(LAS.LAST.trimmed());
    });
    press(kEsc);
  }
};

TEST_F(BrowseMouseTest, TheScrollBarStandsRightOfTheListOnlyWithAMouse) {
  start(numbered(3));
  std::string shown;
  std::vector<uint8_t> colours;
  at_wait([&] {
    shown = bar();
    for (int row = kListRow; row < kListRow + 11; ++row) colours.push_back(console.attr_at(row, kBarCol));
  });
  press(kEsc);
  run();
  EXPECT_EQ(shown, "\x1E\xB1\xB1\xB1\xB1\x04\xB1\xB1\xB1\xB1\x1F");
  EXPECT_EQ(colours, std::vector<uint8_t>(11, 0x1F)) << "bright white on blue";
}

TEST_F(BrowseMouseTest, WithoutAMouseColumnTwentyThreeStaysBlankAndTheKeysStillWork) {
  start(numbered(3), false);
  std::string shown;
  int row = 0;
  press(kDown);
  at_wait([&] {
    shown = bar();
    row = highlighted_row();
  });
  press(kEsc);
  EXPECT_EQ(run(), runtime::error::kNormalEnd);
  EXPECT_EQ(shown, std::string(11, ' '));
  EXPECT_EQ(row, 2);
  EXPECT_EQ(MOUSE_PRESENT, 0);
}

TEST_F(BrowseMouseTest, TheWaitShowsThePointerWhereStartUpPutIt) {
  start(numbered(3));
  pc::Cell pointer{}, after_move{};
  std::string under_pointer;
  at_wait([&] { pointer = console.shown_at(13, 40); });
  console.mouse_move(9, 12);
  at_wait([&] {
    after_move = console.shown_at(9, 12);
    under_pointer = console.text_at(9, 7, 6);
  });
  press(kEsc);
  run();
  EXPECT_EQ(pointer.ch, 0x91) << "the arrow glyph";
  EXPECT_EQ(pointer.attr & 0x0F, 0x0F) << "bright white";
  EXPECT_EQ(after_move.ch, 0x91);
  EXPECT_EQ(under_pointer, "Name03") << "the adapter keeps the name under the pointer";
}

TEST_F(BrowseMouseTest, AClickOnARowBelowTheEntriesHighlightsTheLastEntry) {
  start(numbered(3));
  int row = 0;
  click_row(4);
  after_click([&] { row = highlighted_row(); });
  press(kEsc);
  run();
  EXPECT_EQ(row, 3);
}

TEST_F(BrowseMouseTest, ADoubleClickWithinTwoTenthsChangesTheCardTwoPressesFurtherApartOnlyMoveTheHighlight) {
  start(numbered(5));
  FormCall call;
  int row = 0;
  uint8_t action_after_slow_presses = 99;
  click_row(3);
  console.advance(30);
  click_row(3);
  after_click([&] {
    row = highlighted_row();
    action_after_slow_presses = ACTION;
  });
  console.advance(50);
  click_row(2);
  console.advance(15);
  click_row(2);
  expect_form(call);
  press(kEsc);
  run();
  EXPECT_EQ(row, 3);
  EXPECT_EQ(action_after_slow_presses, 0) << "no form opened";
  EXPECT_EQ(call.action, 2);
  EXPECT_EQ(call.last, "Name02");
}

TEST_F(BrowseMouseTest, TheDoubleClickTimeHoldsAcrossMidnight) {
  start(numbered(5));
  console.set_clock(runtime::kHundredthsPerDay - 2000);
  FormCall call;
  // The first click lands five hundredths before midnight, the second ten after it.
  console.advance(1995);
  click_row(4);
  console.advance(15);
  click_row(4);
  expect_form(call);
  press(kEsc);
  run();
  EXPECT_EQ(call.action, 2);
  EXPECT_EQ(call.last, "Name04");
}

TEST_F(BrowseMouseTest, HoldingTheDownTriangleScrollsLineByLineToTheEndAndStops) {
  start(numbered(20));
  std::vector<std::string> tops;
  console.on_present([&] {
    std::string top = list_name(1);
    if (!top.empty() && (tops.empty() || tops.back() != top)) tops.push_back(top);
  });
  std::vector<std::string> names;
  int row = 0;
  console.mouse_press(kListRow + 10, kBarCol);
  console.advance(400);
  console.mouse_release(kListRow + 10, kBarCol);
  after_click([&] {
    names = list_names();
    row = highlighted_row();
  });
  press(kEsc);
  run();
  std::vector<std::string> expected_tops;
  for (int first = 1; first <= 10; ++first) expected_tops.push_back(numbered(20)[static_cast<std::size_t>(first - 1)]);
  EXPECT_EQ(tops, expected_tops) << "one line at a time, from the first card until the last is on row 11";
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names.front(), "Name10");
  EXPECT_EQ(names.back(), "Name20");
  EXPECT_EQ(row, 11);
}

TEST_F(BrowseMouseTest, AClickOnTheBarMovesOnceAndTheDiamondMovesNothing) {
  start(numbered(30));
  std::vector<std::string> after_diamond, after_fill, after_up;
  int row_after_diamond = 0, row_after_up = 0;
  console.click(kListRow + 5, kBarCol);
  after_click([&] {
    after_diamond = list_names();
    row_after_diamond = highlighted_row();
  });
  console.click(kListRow + 8, kBarCol);  // lower fill: one page down
  after_click([&] { after_fill = list_names(); });
  console.click(kListRow, kBarCol);  // the up triangle
  after_click([&] {
    after_up = list_names();
    row_after_up = highlighted_row();
  });
  press(kEsc);
  run();
  ASSERT_EQ(after_diamond.size(), 11u);
  EXPECT_EQ(after_diamond.front(), "Name01");
  EXPECT_EQ(row_after_diamond, 1);
  EXPECT_EQ(after_fill.front(), "Name12");
  EXPECT_EQ(after_up.front(), "Name11") << "the highlight stays on row 1 and the list moves one line";
  EXPECT_EQ(row_after_up, 1);
}

TEST_F(BrowseMouseTest, AtTheTopTheUpTriangleActsAsTheUpKey) {
  start(numbered(5));
  int row = 0;
  press(kDown);
  press(kDown);
  console.click(kListRow, kBarCol);
  after_click([&] { row = highlighted_row(); });
  press(kEsc);
  run();
  EXPECT_EQ(row, 2);
}

TEST_F(BrowseMouseTest, ThePushButtonsActAsTheirKeys) {
  start(numbered(5));
  FormCall add, change, remove;
  press(kDown);
  console.click(kButtonRow, 11);  // Add
  expect_form(add);
  console.click(kButtonRow, 28);  // Change
  expect_form(change);
  console.click(kButtonRow, 48);  // Delete
  expect_form(remove);
  console.click(kButtonRow, 63);  // Esc
  EXPECT_EQ(run(), runtime::error::kNormalEnd);
  EXPECT_EQ(add.action, 1);
  EXPECT_EQ(add.last, "");
  EXPECT_EQ(change.action, 2);
  EXPECT_EQ(change.last, "Name02");
  EXPECT_EQ(remove.action, 3);
  EXPECT_EQ(remove.last, "Name02");
  EXPECT_TRUE(console.script_done());
}

TEST_F(BrowseMouseTest, ARightClickAnywhereLeavesTheBrowse) {
  start(numbered(5));
  console.click(10, 40, Button::kRight);
  EXPECT_EQ(run(), runtime::error::kNormalEnd);
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(rt.started(), (std::vector<runtime::Procedure>{KESTROVA, PROGEXIT}));
}

TEST_F(BrowseMouseTest, AMiddleClickOnAButtonOnlyRedraws) {
  start(numbered(5));
  int row = 0;
  uint8_t action = 99;
  press(kDown);
  console.click(kButtonRow, 11, Button::kMiddle);
  after_click([&] {
    row = highlighted_row();
    action = ACTION;
  });
  press(kEsc);
  run();
  EXPECT_EQ(row, 2);
  EXPECT_EQ(action, 0);
}

}  // namespace
