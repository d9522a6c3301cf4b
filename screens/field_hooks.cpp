// The hooks the entry screens run around field entry. CKFIELDS moves the cursor to the field a left
// click was on; AFTENT turns F1 into the current screen's help and the private key code 9999, so the
// caller re-enters its field; F_KEY_TEST turns a click on a function-key legend into that key. They
// only read the mouse's press record; the callers clear it.
#include <string>

#include "core/globals.h"
#include "lowlevel/lowlevel.h"
#include "mouse/mouse.h"
#include "runtime/field_entry.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "screens/screens.h"

const HelpText* screen_help = nullptr;

namespace {
const HelpText kNoHelp{"Help", {"There is no help for this screen."}};
constexpr uint8_t kMarkBefore = 0xEE, kMarkAfter = 0xF0;  // the screen kit's marks before a labelled choice
constexpr int16_t kLabelWidth = 10;   // a mark field's label, right of the mark
constexpr int16_t kFieldMargin = 10;  // columns right of a field that still count as the field

void show_screen_help() {
  const HelpText& help = screen_help != nullptr ? *screen_help : kNoHelp;
  runtime::rt().help(help.title, help.lines);
}
}  // namespace

void CKFIELDS() {
  if (LAST_BUTTON != LEFT_BUTTON) return;
  runtime::Screen& screen = runtime::rt().screen();
  runtime::Screen::Window* window = screen.top_window();
  if (window == nullptr) return;
  uint8_t clicked = 0;
  // The first and the last field are never candidates; a press covered by two fields goes to the
  // one with the higher number.
  for (int n = static_cast<int>(window->fields.size()) - 1; n >= 2 && clicked == 0; --n) {
    const runtime::FieldPos& f = window->fields[static_cast<std::size_t>(n - 1)];
    auto row = static_cast<int16_t>(f.row), col = static_cast<int16_t>(f.col);
    auto height = static_cast<int16_t>(f.height == 0 ? 1 : f.height), width = static_cast<int16_t>(f.width);
    uint8_t shown = screen.cell(f.row, f.col).ch;
    bool mark = shown == kMarkBefore || shown == kMarkAfter;
    bool taken = mark ? FFBTNPRSIN(row, static_cast<int16_t>(col + 1), 1, kLabelWidth, LEFT_BUTTON) == 1
                      : FFBTNPRSIN(row, col, height, static_cast<int16_t>(width + kFieldMargin), LEFT_BUTTON) == 1;
    if (!taken) continue;
    clicked = 1;
    // What was typed into the field just left is kept; a plain field shows it as stored.
    runtime::FieldEntry* entry = window->entry;
    if (entry != nullptr && entry->last_completed() > 0) {
      entry->copy_back(entry->last_completed());
      if (!mark) entry->display(entry->last_completed());
    }
    if (entry != nullptr) entry->select(n);
    else window->selected_field = n;
    if (mark) SETKCD(static_cast<int16_t>(runtime::key::kEnter));
  }
  if (clicked == 1) REDO_ENTRY = 1;
}

void AFTENT() {
  runtime::Runtime& rt = runtime::rt();
  if (rt.keycode() != runtime::key::f(1)) return;
  show_screen_help();
  CLEARBTNPRS();
  LAST_BUTTON = NO_BUTTON;
  SETKCD(kHelpShownKey);
}

void F_KEY_TEST() {
  std::string text(runtime::trim_right(FSBTNPRSICON(LEFT_BUTTON)));
  if (text == "F1") {
    show_screen_help();
    CLEARBTNPRS();
    REDO_ENTRY = 1;
    return;
  }
  for (int n = 2; n <= 10; ++n)
    if (text == "F" + std::to_string(n)) PRESS(static_cast<int16_t>(runtime::key::f(n)));
}
