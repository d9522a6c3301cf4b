// The update form driven by the mouse, the whole program on the headless console: a click on a
// value moves the cursor there, a click right of Notes stores the card, a press where City's and
// State's rectangles overlap goes to State, the Ok and Cancel buttons, and the right button.
#include <functional>
#include <string>
#include <vector>

#include "form_fixture.h"
#include "program/kestrova.h"

namespace {

using namespace runtime::key;
using Button = console::HeadlessConsole::Button;

class FormMouseTest : public FormFixture {
 protected:
  void start(const std::vector<std::string>& names) {
    make_file(names);
    address_file().close();
    console.with_mouse();
  }
  void run() { rt.run(KESTROVA); }
  // Runs f at the next wait for a key, after the click handling's own short waits.
  void after_click(std::function<void()> f) {
    console.advance(30);
    console.call(std::move(f));
  }
  // A click, then time for the program to take it before what the script sends next (mouse steps and
  // keys sent together reach the driver together, and two presses at once count as none).
  void click(int row, int col) {
    console.click(row, col);
    console.advance(30);
  }
  // The hardware cursor, as (screen row, column).
  std::pair<int, int> cursor() { return {rt.screen().cursor_row(), rt.screen().cursor_col()}; }
  void leave_form_and_browse() {
    console.click(3, 40, Button::kRight);
    console.advance(30);
    press(kEsc);
  }
  void open_change_form() {
    press(kEnter);
    at_wait([this] { ASSERT_TRUE(form_open()); });
  }
};

TEST_F(FormMouseTest, AClickOnAValueMovesTheCursorToThatField) {
  start(numbered(3));
  open_change_form();
  std::vector<std::pair<int, int>> cursors;
  for (auto [row, col] : std::vector<std::pair<int, int>>{{11, 50}, {10, 60}, {13, 47}, {11, 70}, {11, 69}}) {
    console.click(row, col);
    after_click([&] { cursors.push_back(cursor()); });
  }
  leave_form_and_browse();
  run();
  // Phone#1's cursor starts after the picture's opening parenthesis.
  std::vector<std::pair<int, int>> expected = {{11, 46}, {10, 46}, {13, 47}, {11, 69}, {11, 69}};
  EXPECT_EQ(cursors, expected) << "City, Street, Phone#1, then State for both columns of the overlap";
  EXPECT_TRUE(console.script_done());
}

TEST_F(FormMouseTest, ThePointerMovesOffTheFieldAboutToBeEntered) {
  start(numbered(3));
  open_change_form();
  std::pair<int, int> pointer{};
  pc::Cell shown{};
  console.click(11, 50);  // on City, which is entered next
  after_click([&] {
    pointer = {machine.mouse.pointer_row() + 1, machine.mouse.pointer_col() + 1};
    shown = console.shown_at(11, 44);
  });
  leave_form_and_browse();
  run();
  EXPECT_EQ(pointer, std::make_pair(11, 44)) << "two columns left of the field";
  EXPECT_EQ(shown.ch, 0x91) << "and shown there while the form waits";
}

TEST_F(FormMouseTest, AClickRightOfNotesStoresTheCard) {
  start(numbered(3));
  open_change_form();
  click(11, 50);  // City
  type("Zurich");
  click(16, 75);  // right of Notes: the end marker
  bool closed = false;
  after_click([&] { closed = !form_open(); });
  press(kEsc);
  run();
  EXPECT_TRUE(closed);
  ASSERT_EQ(file_cards().size(), 3u);
  EXPECT_EQ(std::string(file_cards()[0].CITY.trimmed()), "Zurich");
  EXPECT_EQ(std::string(file_cards()[0].LAST.trimmed()), "Name01");
}

TEST_F(FormMouseTest, TheOkButtonStoresAndTheCancelButtonLeaves) {
  start(numbered(3));
  open_change_form();
  click(11, 50);
  type("Basel");
  click(20, 31);  // Ok
  bool closed_by_ok = false;
  after_click([&] { closed_by_ok = !form_open(); });
  open_change_form();
  click(11, 50);
  type("Genf");
  click(20, 50);  // Cancel
  bool closed_by_cancel = false;
  after_click([&] { closed_by_cancel = !form_open(); });
  press(kEsc);
  run();
  EXPECT_TRUE(closed_by_ok);
  EXPECT_TRUE(closed_by_cancel);
  EXPECT_EQ(std::string(file_cards()[0].CITY.trimmed()), "Basel");
}

TEST_F(FormMouseTest, ARightClickLeavesTheFormWithoutWritingAndThenTheBrowse) {
  start(numbered(3));
  open_change_form();
  click(11, 50);
  type("Luzern");
  console.click(14, 60, Button::kRight);
  bool closed = false;
  uint8_t action = 99;
  after_click([&] {
    closed = !form_open();
    action = ACTION;
  });
  console.click(14, 60, Button::kRight);
  run();
  EXPECT_TRUE(closed);
  EXPECT_EQ(action, 0);
  EXPECT_TRUE(console.script_done()) << "the second right click ended the browse";
  EXPECT_EQ(std::string(file_cards()[0].CITY.trimmed()), "");
}

}  // namespace
