// GETICONS: the interpreter between a click on the screen and the key it stands for. It reads the
// clicked text through the mouse services, normalises field prompts and arrows, looks the text up in
// the common word groups and then in the table of the screen's mode ("T" browse, "F" form), and
// leaves the key as the current key code; text it does not know goes to F_KEY_TEST. It never waits
// for input and never clears the press record.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/globals.h"
#include "lowlevel/lowlevel.h"
#include "mouse/mouse.h"
#include "runtime/field_entry.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "screenkit/screenkit.h"
#include "screens/screens.h"

namespace {

namespace k = runtime::key;
constexpr int16_t kNextColumn = 7103, kPreviousColumn = 7102;
constexpr int16_t kAltC = 1091, kAltF = 1094, kAltM = 1101, kAltN = 1102, kAltP = 1104, kAltT = 1108, kAltU = 1109;
constexpr int16_t kF5 = 2053;

// The PC characters of the arrows and marks the words may contain.
constexpr char kRightTriangle = '\x10', kLeftTriangle = '\x11', kRightArrow = '\x1A', kLeftArrow = '\x1B';
constexpr char kUpTriangle = '\x1E', kDownTriangle = '\x1F', kUpDownArrow = '\x17', kDownArrow = '\x19';
constexpr char kLeftGuillemet = '\xAE', kRightGuillemet = '\xAF';

using Words = std::initializer_list<std::string_view>;
bool is_one_of(std::string_view text, Words words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

// The text normalised to the one character `c` when it contains `part`.
bool normalise(std::string& text, std::string_view part, char c) {
  if (text.find(part) == std::string::npos) return false;
  text = std::string(1, c);
  return true;
}

runtime::Screen::Window* open_window() { return runtime::rt().screen().top_window(); }

int16_t field_count() {
  runtime::Screen::Window* w = open_window();
  return w == nullptr ? 0 : static_cast<int16_t>(w->fields.size());
}

const runtime::FieldPos& field(int n) { return open_window()->fields[static_cast<std::size_t>(n - 1)]; }

// The field whose entry completed last; 0 on a screen without field entry or before any.
int last_completed() {
  runtime::Screen::Window* w = open_window();
  return w != nullptr && w->entry != nullptr ? w->entry->last_completed() : 0;
}

// Selects the field for the next input.
void select_field(int n) {
  runtime::Screen::Window* w = open_window();
  if (w->entry != nullptr) w->entry->select(n);
  else w->selected_field = n;
}

// The character shown where the left button was pressed.
char char_at_press() {
  int16_t row = FLBTNPRSROW(LEFT_BUTTON), col = FLBTNPRSCOL(LEFT_BUTTON);
  return static_cast<char>(runtime::rt().screen().cell(row, col).ch);
}

// ↓ or ↨ on a field's arrow: another field is selected for the next input, the last completed one
// is erased for entry again. False when the press lies on no field.
bool field_pick(int16_t entry_key) {
  runtime::Runtime& rt = runtime::rt();
  for (int i = 1; i <= field_count(); ++i) {
    const runtime::FieldPos& f = field(i);
    if (FFBTNPRSIN(static_cast<int16_t>(f.row), static_cast<int16_t>(f.col), static_cast<int16_t>(f.height),
                   static_cast<int16_t>(f.width + 3), LEFT_BUTTON) == 0)
      continue;
    if (i != last_completed()) {
      select_field(i);
      SETKCD(entry_key);
    } else {
      open_window()->entry->erase(i);
      rt.screen().set_cursor(f.row, f.col);
      SETKCD(static_cast<int16_t>(k::kEnter));
    }
    return true;
  }
  return false;
}

// » on a field's prompt (the twenty columns left of the field): another field is selected for the
// next input; on the last completed field's prompt the cursor goes to its start and the key is F5.
void prompt_pick(int16_t entry_key) {
  runtime::Runtime& rt = runtime::rt();
  for (int i = 1; i <= field_count(); ++i) {
    const runtime::FieldPos& f = field(i);
    auto left = static_cast<int16_t>(std::max(1, f.col - 20));
    if (FFBTNPRSIN(static_cast<int16_t>(f.row), left, static_cast<int16_t>(f.height), static_cast<int16_t>(f.col - 1),
                   LEFT_BUTTON) == 0)
      continue;
    if (i != last_completed()) {
      select_field(i);
      SETKCD(entry_key);
    } else {
      rt.screen().set_cursor(f.row, f.col);
      SETKCD(kF5);
    }
    return;
  }
}

void form_table(const std::string& text, int16_t entry_key) {
  const std::string up(1, kUpTriangle), down(1, kDownTriangle);
  if (text == "PRINT") SETKCD(ACCEPT_KEY);
  else if (text == up || is_one_of(text, {"PGUP", "PREV", "PREVIOUS"})) SETKCD(static_cast<int16_t>(k::kPgUp));
  else if (text == down || is_one_of(text, {"PGDN", "NEXT"})) SETKCD(static_cast<int16_t>(k::kPgDn));
  else if (is_one_of(text, {"MENU", "SELECT"})) SETKCD(kAltM);
  else if (is_one_of(text, {down + "PAGE" + up, up + "PAGE" + down, down + "MENU" + up, up + "MENU" + down})) {
    char c = char_at_press();
    SETKCD(c == kUpTriangle ? static_cast<int16_t>(k::kPgUp) : c == kDownTriangle ? static_cast<int16_t>(k::kPgDn) : kAltM);
  } else if (text == std::string(1, kRightGuillemet)) prompt_pick(entry_key);
  else F_KEY_TEST();
}

void browse_table(const std::string& text) {
  const std::string up(1, kUpTriangle), down(1, kDownTriangle);
  auto set = [](int code) { SETKCD(static_cast<int16_t>(code)); };
  if (is_one_of(text, {"ADD", "INS", "INSERT"})) set(k::kIns);
  else if (is_one_of(text, {"EDIT", "MOD", "MODIFY", "UPDATE", "CHANGE", "CHG", "ENTER", "SELECT"})) set(k::kEnter);
  else if (is_one_of(text, {"DEL", "KILL", "DELETE"})) set(k::kDel);
  else if (is_one_of(text, {"TOP", "FIRST"})) set(k::kCtrlPgUp);
  else if (is_one_of(text, {"BOTTOM", "LAST"})) set(k::kCtrlPgDn);
  else if (text == "PGUP") set(k::kPgUp);
  else if (text == "PGDN") set(k::kPgDn);
  else if (is_one_of(text, {"DOWN", "DN"})) set(k::kDown);
  else if (text == "UP") set(k::kUp);
  else if (is_one_of(text, {std::string_view(&kRightTriangle, 1), std::string_view(&kRightGuillemet, 1),
                            std::string_view(&kRightArrow, 1), "TAB"}))
    set(kNextColumn);
  else if (is_one_of(text, {std::string_view(&kLeftTriangle, 1), std::string_view(&kLeftGuillemet, 1),
                            std::string_view(&kLeftArrow, 1), "SHIFT TAB"}))
    set(kPreviousColumn);
  else if (is_one_of(text, {"PAGE", "SORT", "SLIDE"})) set(kAltM);
  else if (text == std::string(1, kLeftTriangle) + "PAGE" + kRightTriangle) return;
  else if (is_one_of(text, {std::string(1, kLeftTriangle) + "SLIDE" + kRightTriangle,
                            std::string(1, kLeftArrow) + "SORT" + kRightArrow})) {
    char c = char_at_press();
    set(c == kRightTriangle || c == kRightArrow ? kNextColumn : c == kLeftTriangle || c == kLeftArrow ? kPreviousColumn : kAltM);
  } else if (text == up + "MOVE" + down) {
    char c = char_at_press();
    if (c == kUpTriangle) set(k::kKeypadMinus);
    else if (c == kDownTriangle) set(k::kKeypadPlus);
  } else if (is_one_of(text, {up, up + "MOVE", "MOVE" + up})) set(k::kKeypadMinus);
  else if (is_one_of(text, {down, down + "MOVE", "MOVE" + down})) set(k::kKeypadPlus);
  else if (is_one_of(text, {"+SELECT-", "-SELECT+"})) {
    char c = char_at_press();
    if (c == '+') set(kAltN);
    else if (c == '-') set(kAltP);
  } else if (is_one_of(text, {"+", "SELECT+", "+SELECT"})) set(kAltN);
  else if (is_one_of(text, {"-", "SELECT-", "-SELECT"})) set(kAltP);
  else if (is_one_of(text, {"TAG", "MARK", "FLAG"})) set(k::kKeypadPlus);
  else if (is_one_of(text, {"UNTAG", "UNMARK", "UNFLAG"})) set(k::kKeypadMinus);
  else if (is_one_of(text, {"FLIP", "SWAP", "TOGGLE"})) set(k::kKeypadStar);
  else if (is_one_of(text, {"TAG ALL", "MARK ALL", "FLAG ALL"})) set(kAltT);
  else if (is_one_of(text, {"UNTAG ALL", "UNMARK ALL", "UNFLAG ALL"})) set(kAltU);
  else if (is_one_of(text, {"FLIP ALL", "SWAP ALL", "TOGGLE ALL"})) set(kAltF);
  else if (is_one_of(text, {"COPY", "DUPLICATE"})) set(kAltC);
  else if (text == "VIEW") set(k::kEnter);
  else F_KEY_TEST();
}

// The word groups of both modes; true when a field arrow's pick took the press, which ends the
// interpretation whatever key it left.
bool common_words(const std::string& text, std::string_view mode, int16_t entry_key) {
  if (is_one_of(text, {"CANCEL", "QUIT", "ABORT", "EXIT", "RETURN", "ESC", "ESCAPE", "F7"})) {
    SETKCD(CANCEL_KEY);
  } else if (is_one_of(text, {"HELP", "?", "ABOUT", "F1"})) {
    SETKCD(static_cast<int16_t>(k::f(1)));
  } else if (is_one_of(text, {"OK", "DONE", "SAVE", "ACCEPT", "F2", "\xFB"})) {
    if (mode == "F") SETKCD(static_cast<int16_t>(ACTION == 3 ? k::kEnter : ACCEPT_KEY));
    else if (mode == "T") SETKCD(CANCEL_KEY);
  } else if (text == std::string(1, kDownArrow) || text == std::string(1, kUpDownArrow)) {
    return field_pick(entry_key);
  }
  return false;
}

}  // namespace

void GETICONS(std::string_view mode) {
  runtime::Runtime& rt = runtime::rt();
  auto entry_key = static_cast<int16_t>(rt.keycode());
  auto finish = [&rt, &entry_key] {
    if (rt.keycode() != entry_key) REDO_ENTRY = 0;
  };

  // A click into the field being edited is left to the field editor.
  if (runtime::Screen::Window* w = open_window(); w != nullptr && !w->fields.empty() && w->selected_field >= 1 &&
                                                  w->selected_field <= field_count()) {
    const runtime::FieldPos& f = field(w->selected_field);
    if (FFBTNPRSIN(static_cast<int16_t>(f.row), static_cast<int16_t>(f.col), static_cast<int16_t>(f.height),
                   static_cast<int16_t>(f.width), LEFT_BUTTON) == 1) {
      finish();
      return;
    }
  }

  std::string text = runtime::upper(runtime::trim(FSBTNPRSICON(LEFT_BUTTON)));
  // A single symbol is never taken as a hot-key label.
  if (text.size() == 1) SETKCD(entry_key);
  // Field prompts and field arrows; a hot key read from such a label survives.
  const std::string question(1, '?');
  bool prompt = normalise(text, "\xAF", kRightGuillemet);
  prompt = (text != question && normalise(text, "?", kRightGuillemet)) || prompt;
  prompt = normalise(text, ":", kRightGuillemet) || prompt;
  prompt = normalise(text, "\x17", kUpDownArrow) || prompt;
  prompt = normalise(text, "\x19", kDownArrow) || prompt;
  if (prompt) entry_key = static_cast<int16_t>(rt.keycode());

  if (common_words(text, mode, entry_key)) {
    finish();
    return;
  }
  if (rt.keycode() != entry_key) {
    LAST_BUTTON = NO_BUTTON;
    finish();
    return;
  }
  if (mode == "F") form_table(text, entry_key);
  else if (mode == "T") browse_table(text);
  finish();
}
