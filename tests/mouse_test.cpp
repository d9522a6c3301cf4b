// The mouse services over the emulated driver: press counting, rectangles, the scroll bar drawn and
// polled, reading a clicked button's text and hot key, the pointer's look, limits and position, and
// the module without a driver.
#include <string>
#include <vector>

#include "mouse_fixture.h"
#include "program/kestrova.h"
#include "runtime/key_codes.h"

namespace {

using namespace runtime::key;

// Each test starts from the fixture's reset program with the driver loaded and INITMSE already
// called, so the press records and the screen hold nothing left by an earlier test.
class MouseTest : public MouseFixture {
 protected:
  // The key POLLBAR leaves for a press on each row of a bar from row 1; 0 = none.
  std::vector<int> bar_keys(int length, int col_pressed) {
    std::vector<int> keys;
    for (int row = 1; row <= length; ++row) {
      // A press's cell outlives the query that reports it, so the record is cleared before each
      // row; otherwise a row could be judged by its predecessor's press.
      CLEARBTNPRS();
      press_at(row, col_pressed);
      // POLLBAR may leave the key code alone, so it is zeroed first; without this the middle row
      // would seem to repeat the key of the row above it.
      rt.set_keycode(0);
      POLLBAR(1, static_cast<int16_t>(length), 23, 1);
      keys.push_back(rt.keycode());
    }
    return keys;
  }
};

TEST_F(MouseTest, OneOrThreePressesBetweenQueriesRegisterTwoDoNot) {
  struct Case {
    int presses;
    uint8_t flag;
    int16_t row, col;  // the record after the query
  } cases[] = {{1, 1, 5, 9}, {2, 0, 0, 0}, {3, 1, 5, 9}, {4, 0, 0, 0}};
  // An odd number of presses registers and an even number does not: after two or four, the flag
  // and the recorded cell are all 0, as if nothing had been pressed.
  for (const Case& c : cases) {
    CLEARBTNPRS();
    press_at(5, 9, c.presses);
    EXPECT_EQ(FFBTNPRS(1), c.flag) << c.presses << " presses";
    EXPECT_EQ(FLBTNPRSROW(1), c.row) << c.presses << " presses";
    EXPECT_EQ(FLBTNPRSCOL(1), c.col) << c.presses << " presses";
  }
}

TEST_F(MouseTest, APressIsReportedOnceButItsCellStaysUntilCleared) {
  press_at(12, 30);
  EXPECT_EQ(FFBTNPRS(1), 1);
  EXPECT_EQ(FFBTNPRS(1), 0);
  EXPECT_EQ(FLBTNPRSROW(1), 12);
  EXPECT_EQ(FLBTNPRSCOL(1), 30);
  EXPECT_EQ(FFBTNPRSIN(12, 30, 1, 1, 1), 1) << "the rectangle test looks at the cell, not the flag";
  CLEARBTNPRS();
  EXPECT_EQ(FLBTNPRSCOL(1), 0);
  // Each button has its own record; 3 and every other number are the middle button's; 0 does nothing.
  press_at(3, 4, 1, 1);
  // The driver counts buttons from 0 and the services from 1, so the press made with 1 is asked
  // for below as button 2, and this one, made with 2, as button 3.
  press_at(6, 7, 1, 2);
  EXPECT_EQ(FFBTNPRS(1), 0);
  EXPECT_EQ(FFBTNPRS(2), 1);
  EXPECT_EQ(FLBTNPRSROW(2), 3);
  EXPECT_EQ(FFBTNPRS(3), 1);
  EXPECT_EQ(FLBTNPRSCOL(7), 7) << "any other number reads the middle button's record";
  EXPECT_EQ(FLBTNPRSROW(0), 6) << "button 0 leaves the previous query's answer";
}

TEST_F(MouseTest, RectangleTestWithZeroSizesAndBeforeAnyPress) {
  struct Rect {
    int16_t row, col, height, width;
  };
  // A cleared record reads as cell 0,0, which the rectangle starting at 0,0 would cover; that case
  // shows that an absent press is not taken for a press there.
  for (Rect r : {Rect{1, 1, 25, 80}, Rect{0, 0, 255, 255}, Rect{10, 10, 1, 1}})
    EXPECT_EQ(FFBTNPRSIN(r.row, r.col, r.height, r.width, 1), 0) << "before any press " << r.row << "," << r.col;
  press_at(10, 20);
  // A rectangle covers row to row + height - 1, and columns likewise. From 6,16, a height of 5
  // covers rows 6-10 and holds the press at 10,20; a height of 4 ends at row 9 and misses it. A
  // zero size covers nothing.
  struct Case {
    Rect rect;
    uint8_t inside;
  } cases[] = {
      {{10, 20, 1, 1}, 1}, {{1, 1, 25, 80}, 1}, {{10, 20, 0, 5}, 0}, {{10, 20, 5, 0}, 0},
      {{11, 20, 5, 5}, 0}, {{10, 21, 5, 5}, 0}, {{6, 16, 5, 5}, 1},  {{6, 16, 4, 5}, 0},
  };
  // One press serves all the cases, because the rectangle test does not use up the recorded cell.
  for (const Case& c : cases)
    EXPECT_EQ(FFBTNPRSIN(c.rect.row, c.rect.col, c.rect.height, c.rect.width, 1), c.inside)
        << c.rect.row << "," << c.rect.col << " " << c.rect.height << "x" << c.rect.width;
}

TEST_F(MouseTest, ScrollBarPollOnBarsOfElevenAndTenRows) {
  // The end rows give single steps and the rows between give pages, split at a middle row that
  // gives no key. That row is (length + 1) / 2 rounded down: row 6 of 11, and row 5 of 10, which
  // leaves three rows paging up and four paging down.
  EXPECT_EQ(bar_keys(11, 23), (std::vector<int>{kUp, kPgUp, kPgUp, kPgUp, kPgUp, 0, kPgDn, kPgDn, kPgDn, kPgDn, kDown}));
  EXPECT_EQ(bar_keys(10, 23), (std::vector<int>{kUp, kPgUp, kPgUp, kPgUp, 0, kPgDn, kPgDn, kPgDn, kPgDn, kDown}));
  EXPECT_EQ(bar_keys(11, 22), std::vector<int>(11, 0)) << "beside the bar";
  EXPECT_EQ(bar_keys(1, 23), std::vector<int>(1, 0)) << "a bar of one row never scrolls";
  CLEARBTNPRS();
  press_at(12, 23);
  rt.set_keycode(0);
  POLLBAR(1, 11, 23, 1);
  EXPECT_EQ(rt.keycode(), 0) << "below the bar";
}

TEST_F(MouseTest, DrawBarOfOneTwoAndFourRows) {
  // The letters stand for the five parts in the order DRAWBAR takes them: top end, shaft above the
  // marker, marker, shaft below, bottom end. The marker falls on row (length + 1) / 2 rounded
  // down, so 6 rows give TUMLLB; with 2 rows the ends take both cells, and a single row shows just
  // the marker.
  const std::string chars = "TUMLB";
  struct Case {
    int16_t length;
    std::string column;
  } cases[] = {{1, "M"}, {2, "TB"}, {4, "TMLB"}, {5, "TUMLB"}, {6, "TUMLLB"}, {0, ""}};
  for (const Case& c : cases) {
    // Blanking removes the previous, possibly longer, bar, which would otherwise fail the check
    // below the new one.
    rt.screen().blank({1, 1, 25, 80});
    DRAWBAR(3, c.length, 23, 15, 1, chars);
    std::string drawn;
    for (int row = 3; row < 3 + c.length; ++row) {
      drawn += console.text_at(row, 23, 1);
      // 0x1F is background 1 in the high digit and foreground 15 in the low one, the two colours
      // passed to DRAWBAR.
      EXPECT_EQ(console.attr_at(row, 23), 0x1F) << c.length << " rows, row " << row;
    }
    EXPECT_EQ(drawn, c.column) << c.length << " rows";
    EXPECT_EQ(console.text_at(3 + c.length, 23, 1), " ") << "nothing below the bar";
  }
}

TEST_F(MouseTest, DrawBarColoursKeepWhatTheCellHasOutsideTheirRangesAndRestoreTheCursor) {
  // In an attribute the low four bits are the foreground, the next three the background and the
  // top bit blinks. Foreground 18 is colour 2 plus blinking, so with background 3 it gives 0x80 +
  // 0x30 + 2 = 0xB2. Background 8 is out of range, so 0xF1 keeps its background 7 and loses the
  // blink bit, giving 0x7E.
  struct Case {
    int16_t fg, bg;
    uint8_t before, after;
  } cases[] = {
      {14, 2, 0x71, 0x2E},   // both given
      {14, 8, 0xF1, 0x7E},   // background kept, without its blink bit
      {18, 3, 0x71, 0xB2},   // foreground 16-31: blinking
      {32, 4, 0x7A, 0x4A},   // foreground kept
      {-1, -1, 0x5C, 0x5C},  // negative values keep both
  };
  rt.screen().set_cursor(20, 33);
  machine.video.set_cursor_shape(6, 7);
  for (const Case& c : cases) {
    rt.screen().show(4, 10, "x", c.before);
    // A bar of one row shows the third character of the string, here 0x04, whatever the colours.
    DRAWBAR(4, 1, 10, c.fg, c.bg, "\x1E\xB1\x04\xB1\x1F");
    EXPECT_EQ(console.attr_at(4, 10), c.after) << c.fg << "/" << c.bg;
    EXPECT_EQ(console.text_at(4, 10, 1), "\x04");
  }
  EXPECT_EQ(rt.screen().cursor_row(), 20);
  EXPECT_EQ(rt.screen().cursor_col(), 33);
  EXPECT_EQ(machine.video.cursor_start(), 6);
  EXPECT_EQ(machine.video.cursor_end(), 7);
}

struct IconCase {
  const char* what;
  std::vector<std::pair<std::string, uint8_t>> runs;  // text and attribute, drawn from column 10
  int click_col;
  std::string text;
  int key;  // the current key code afterwards; 0 = untouched
};

TEST_F(MouseTest, ButtonTextAndHotKey) {
  // In the first case the cells from column 10 are 0xB5, blank, O, k, blank, 0xC6, and the click
  // at 13 is on the k. The scan stops at the two end characters, drops the leading blank and keeps
  // the trailing one: "OK ". The O is the one character in a second colour, so it becomes the hot
  // key. Where two characters each have their own colour, as in F2, the second gives the key.
  const IconCase cases[] = {
      {"Ok with a highlighted O", {{"\xB5", 0x41}, {" ", 0x4E}, {"O", 0x4F}, {"k ", 0x4E}, {"\xC6", 0x41}}, 13, "OK ", alt('o')},
      {"one colour", {{"\xB5", 0x41}, {" Cancel ", 0x4F}, {"\xC6", 0x41}}, 14, "CANCEL ", 0},
      {"two characters in two colours", {{"F", 0x1E}, {"2", 0x1F}}, 10, "F2", kAlt0 + 2},
      {"lower case reads as capitals", {{"f", 0x1E}, {"3", 0x1F}}, 11, "F3", kAlt0 + 3},
      {"three colours: no hot key", {{"a", 0x1E}, {"b", 0x1F}, {"c", 0x1A}}, 11, "ABC", 0},
      {"a shade", {{"ab", 0x1F}, {"\xB1", 0x1F}, {"cd", 0x1F}}, 12, "", 0},
      {"a box line", {{"\xC4\xC4", 0x1F}}, 10, "", 0},
      {"a semicolon", {{"a;b", 0x1F}}, 11, "", 0},
      {"the run ends at a shade", {{"Add\xB1More", 0x4F}}, 10, "ADD", 0},
      {"scan stops at a colon", {{"Name:  Smith", 0x1F}}, 19, "SMITH", 0},
      {"scan stops at another background", {{"xx", 0x2F}, {"Yes", 0x1F}}, 13, "YES", 0},
      {"a blank cell before the text is skipped", {{"  Esc  ", 0x4F}}, 10, "ESC  ", 0},
  };
  for (const IconCase& c : cases) {
    // Text left from a longer case would otherwise join the run being read.
    rt.screen().blank({1, 1, 25, 80});
    int col = 10;
    for (const auto& [text, attr] : c.runs) {
      put(7, col, text, attr);
      // Each character is one byte and fills one cell, so the byte count is also the number of
      // columns to move on.
      col += static_cast<int>(text.size());
    }
    CLEARBTNPRS();
    press_at(7, c.click_col);
    rt.set_keycode(0);
    EXPECT_EQ(FSBTNPRSICON(1), c.text) << c.what;
    EXPECT_EQ(rt.keycode(), c.key) << c.what;
  }
  // The last case's text is still on the screen, so the empty answer comes from the cleared record
  // alone.
  CLEARBTNPRS();
  EXPECT_EQ(FSBTNPRSICON(1), "") << "no press";
}

TEST_F(MouseTest, ButtonTextRestoresTheCursorAndStopsAtTheScreenEdges) {
  put(9, 1, "Left", 0x1F);
  put(9, 76, "Right", 0x1F);
  rt.screen().set_cursor(3, 3);
  press_at(9, 3);
  EXPECT_EQ(FSBTNPRSICON(1), "EFT") << "the first column is never part of a run";
  CLEARBTNPRS();
  press_at(9, 78);
  EXPECT_EQ(FSBTNPRSICON(1), "RIGHT") << "up to the last column";
  EXPECT_EQ(rt.screen().cursor_row(), 3);
  EXPECT_EQ(rt.screen().cursor_col(), 3);
}

TEST_F(MouseTest, PointerLookPositionAndLimits) {
  // A VGA: the arrow glyph at 0x91, shown in bright white on the cell's background.
  ZEPCURSOR();
  EXPECT_FALSE(machine.video.glyph(0x91).standard);
  EXPECT_EQ(machine.video.glyph(0x91).rows[5], 0x20);
  EXPECT_EQ(machine.video.glyph(0x91).rows[14], 0x06);
  POSMSEPTR(13, 40);
  SHOWMSEPTR();
  put(13, 40, "a", 0x4E);
  // The pointer replaces the character and turns the foreground to 15 while the background 4
  // stays: 0x4E shows as 0x4F. The cell beneath is unchanged, as the check after hiding shows.
  EXPECT_EQ(console.shown_at(13, 40), (pc::Cell{0x91, 0x4F}));
  EXPECT_EQ(FLMSEPTRROW(), 13);
  EXPECT_EQ(FLMSEPTRCOL(), 40);
  SHOWMSEPTR();
  // The pointer has been shown twice by now, and this one hide must be enough to remove it.
  HIDEMSEPTR();
  EXPECT_EQ(console.shown_at(13, 40), (pc::Cell{'a', 0x4E})) << "shows do not nest";
  // The arguments are row, column, height and width. The pointer at 13,40 lies outside the new
  // limits and is moved at once to their nearest cell, 7,13.
  SETPTRLIMIT(5, 10, 3, 4);  // rows 5-7, columns 10-13
  EXPECT_EQ(FLMSEPTRROW(), 7);
  EXPECT_EQ(FLMSEPTRCOL(), 13);
  POSMSEPTR(1, 1);
  EXPECT_EQ(FLMSEPTRROW(), 5);
  EXPECT_EQ(FLMSEPTRCOL(), 10);
  machine.mouse.press_button(0);
  EXPECT_EQ(FFBTNDOWN(1), 1);
  EXPECT_EQ(FFBTNDOWN(2), 0);
  machine.mouse.release_button(0);
  EXPECT_EQ(FFBTNDOWN(1), 0);

  // An EGA uses the first 14 rows; any other adapter shows character 7.
  machine.video.set_display(0, 3);
  // The pointer's look is chosen when ZEPCURSOR runs, so it is called again after each change of
  // display.
  ZEPCURSOR();
  EXPECT_EQ(machine.video.glyph(0x91).rows[14], 0x00);
  EXPECT_EQ(machine.video.glyph(0x91).rows[13], 0x36);
  machine.video.set_display(0, 0x10);
  ZEPCURSOR();
  // The driver ANDs a cell with the screen mask and XORs the result with the cursor mask. An 'a'
  // in 0x4E is 0x4E61: the AND leaves 0x4000 and the XOR gives 0x4F07, character 7 in bright white
  // on the old background.
  EXPECT_EQ(machine.mouse.cursor_mask(), 0x0F07);
  EXPECT_EQ(machine.mouse.screen_mask(), 0xF000);
}

TEST_F(MouseTest, TheIdleProcedureTurnsOnePressACallIntoAKeyLeftRightThenMiddle) {
  MOUSE_PRESENT = 1;
  press_at(4, 4, 1, 0);
  press_at(5, 5, 1, 1);
  press_at(6, 6, 1, 2);
  struct Turn {
    uint8_t button, right_clicked;
    int key;
  } turns[] = {{LEFT_BUTTON, 0, CLICK_KEY}, {RIGHT_BUTTON, 1, CANCEL_KEY}, {MIDDLE_BUTTON, 0, CLICK_KEY}, {NO_BUTTON, 0, 0}};
  // Three presses wait and four calls follow: each of the first three takes one button, and the
  // fourth finds nothing, so it resets LAST_BUTTON and leaves no key.
  for (const Turn& t : turns) {
    ZEP_IDLE();
    EXPECT_EQ(LAST_BUTTON, t.button);
    EXPECT_EQ(RIGHT_CLICKED, t.right_clicked);
    // Taking the key out in every turn keeps it from being mistaken for the next turn's.
    auto k = machine.bios.pop_key();
    EXPECT_EQ(k.has_value(), t.key != 0) << int{t.button};
    if (k) {
      // The key in the buffer is compared after the alias table has been applied to it, as that is
      // the form in which CLICK_KEY and CANCEL_KEY are expected.
      EXPECT_EQ(rt.aliased(runtime::key_code_of(*k)), t.key) << int{t.button};
    }
  }
  // Without a mouse the buttons are not looked at, and RIGHT_CLICKED keeps its value.
  MOUSE_PRESENT = 0;
  // Set to 1 because an idle call that does look at the buttons writes 0 when it finds no right
  // press; a kept 1 proves that the step was skipped.
  RIGHT_CLICKED = 1;
  press_at(4, 4);
  ZEP_IDLE();
  EXPECT_FALSE(machine.bios.key_waiting());
  EXPECT_EQ(RIGHT_CLICKED, 1);
  EXPECT_EQ(FFBTNPRS(1), 1) << "the press is still there";
}

TEST_F(MouseTest, WithoutADriverNothingIsPresentAndNoQueryRegistersAnything) {
  // The fixture has already found a driver, and a found driver stays found, so the program is
  // reset before INITMSE looks again.
  reset_program();
  machine.mouse.set_installed(false);
  INITMSE();
  EXPECT_EQ(FFMSEPRESENT(), 0);
  press_at(4, 4);
  EXPECT_EQ(FFBTNPRS(1), 0);
  EXPECT_EQ(FFBTNPRSIN(1, 1, 25, 80, 1), 0);
  EXPECT_EQ(FLMSEPTRROW(), 0);
  EXPECT_EQ(FLMSEPTRCOL(), 0);
  SHOWMSEPTR();
  ZEPCURSOR();
  EXPECT_FALSE(machine.mouse.pointer_visible());
  // A driver found once stays found.
  machine.mouse.set_installed(true);
  INITMSE();
  machine.mouse.set_installed(false);
  INITMSE();
  EXPECT_EQ(FFMSEPRESENT(), 1);
}

}  // namespace
