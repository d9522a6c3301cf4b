// The consoles' key table: named keys and typed characters with their modifiers to the keystrokes of
// the PC keyboard, and every key the program reads reachable through it.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "console/key_table.h"
#include "runtime/key_codes.h"

namespace {

using console::Key;
using console::Modifiers;

// Designated initialisers have to name members in declaration order, so these two lines fix shift
// before ctrl before alt. every_keystroke fills the same struct by position and depends on that
// order. A member that is not named stays false.
constexpr Modifiers kNone{}, kShift{.shift = true}, kCtrl{.ctrl = true}, kAlt{.alt = true};
constexpr Modifiers kCtrlShift{.shift = true, .ctrl = true}, kCtrlAlt{.ctrl = true, .alt = true};

// The character code comes first and the scan code second, as in the tables below. Returning an
// optional lets a row hold either a keystroke or std::nullopt, which stands for a key that types
// nothing.
std::optional<pc::Keystroke> stroke(uint8_t ch, uint8_t scan) { return pc::Keystroke{ch, scan}; }

TEST(KeyTable, NamedKeysWithTheirModifiers) {
  struct Case {
    const char* what;
    Key key;
    Modifiers held;
    std::optional<pc::Keystroke> expected;
  };
  // Keys without a character have ch 0 and are told apart by scan code alone. Where two modifiers
  // are held one of them wins: Ctrl-Shift-F2 gives 5Fh, one above Ctrl-F1's 5Eh, and Ctrl-Alt-F2
  // gives 69h, one above Alt-F1's 68h. A change to the precedence shows in those two rows.
  const Case cases[] = {
      {"Esc", Key::kEsc, kNone, stroke(0x1B, 0x01)},
      {"Alt-Esc is no key of the program's", Key::kEsc, kAlt, std::nullopt},
      {"Enter", Key::kEnter, kNone, stroke(0x0D, 0x1C)},
      {"Shift-Enter is Enter", Key::kEnter, kShift, stroke(0x0D, 0x1C)},
      {"Ctrl-Enter is a line feed", Key::kEnter, kCtrl, stroke(0x0A, 0x1C)},
      {"keypad Enter", Key::kKeypadEnter, kNone, stroke(0x0D, 0xE0)},
      {"Ctrl with keypad Enter", Key::kKeypadEnter, kCtrl, stroke(0x0A, 0xE0)},
      {"Tab", Key::kTab, kNone, stroke(0x09, 0x0F)},
      {"Shift-Tab", Key::kTab, kShift, stroke(0, 0x0F)},
      {"Backspace", Key::kBackspace, kNone, stroke(0x08, 0x0E)},
      {"Ctrl-Backspace", Key::kBackspace, kCtrl, stroke(0x7F, 0x0E)},
      {"Up", Key::kUp, kNone, stroke(0, 0x48)},
      {"Shift-Up is Up", Key::kUp, kShift, stroke(0, 0x48)},
      {"Ctrl-Up is no key of the program's", Key::kUp, kCtrl, std::nullopt},
      {"PgDn", Key::kPgDn, kNone, stroke(0, 0x51)},
      {"Ins", Key::kIns, kNone, stroke(0, 0x52)},
      {"Del", Key::kDel, kNone, stroke(0, 0x53)},
      {"Ctrl-PrtSc", Key::kPrintScreen, kCtrl, stroke(0, 0x72)},
      {"Print Screen alone prints, it types nothing", Key::kPrintScreen, kNone, std::nullopt},
      {"Alt-PrtSc is SysRq", Key::kPrintScreen, kAlt, std::nullopt},
      {"Ctrl-PgUp", Key::kPgUp, kCtrl, stroke(0, 0x84)},
      {"Ctrl-PgDn", Key::kPgDn, kCtrl, stroke(0, 0x76)},
      {"Ctrl-Home", Key::kHome, kCtrl, stroke(0, 0x77)},
      {"Ctrl-End", Key::kEnd, kCtrl, stroke(0, 0x75)},
      {"Ctrl-Left", Key::kLeft, kCtrl, stroke(0, 0x73)},
      {"Ctrl-Right", Key::kRight, kCtrl, stroke(0, 0x74)},
      {"Alt-Home is no key of the program's", Key::kHome, kAlt, std::nullopt},
      {"F1", Key::kF1, kNone, stroke(0, 0x3B)},
      {"F10", Key::kF10, kNone, stroke(0, 0x44)},
      {"F11", Key::kF11, kNone, stroke(0, 0x85)},
      {"F12", console::function_key(12), kNone, stroke(0, 0x86)},
      {"Shift-F1", Key::kF1, kShift, stroke(0, 0x54)},
      {"Ctrl-F1", Key::kF1, kCtrl, stroke(0, 0x5E)},
      {"Alt-F1", Key::kF1, kAlt, stroke(0, 0x68)},
      {"Alt-F12", Key::kF12, kAlt, stroke(0, 0x8C)},
      {"Ctrl before Shift", Key::kF2, kCtrlShift, stroke(0, 0x5F)},
      {"Alt before Ctrl", Key::kF2, kCtrlAlt, stroke(0, 0x69)},
      {"keypad +", Key::kKeypadPlus, kNone, stroke('+', 0x4E)},
      {"keypad -", Key::kKeypadMinus, kNone, stroke('-', 0x4A)},
      {"keypad *", Key::kKeypadStar, kNone, stroke('*', 0x37)},
      {"keypad /", Key::kKeypadSlash, kNone, stroke('/', 0xE0)},
      {"keypad 7 with NumLock on", Key::kKeypad7, kNone, stroke('7', 0x47)},
      {"keypad 0", Key::kKeypad0, kNone, stroke('0', 0x52)},
      {"keypad point", Key::kKeypadDot, kNone, stroke('.', 0x53)},
      {"keypad comma", Key::kKeypadComma, kNone, stroke(',', 0x53)},
      {"Ctrl with keypad + is no key of the program's", Key::kKeypadPlus, kCtrl, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(console::keystroke_of(c.key, c.held), c.expected) << c.what;
}

TEST(KeyTable, TypedCharactersWithTheirModifiers) {
  struct Case {
    const char* what;
    char32_t typed;
    Modifiers held;
    std::optional<pc::Keystroke> expected;
  };
  // Ctrl turns a letter into its place in the alphabet, whatever its case, and keeps the scan code
  // of the key: Z is the 26th letter, so 1Ah with scan 2Ch. Alt clears the character and leaves
  // the scan code to tell the key; the digit row has codes of its own there, 78h for 1 up to 81h
  // for 0.
  const Case cases[] = {
      {"letter", U'a', kNone, stroke('a', 0x1E)},
      {"capital", U'Q', kNone, stroke('Q', 0x10)},
      {"Shift is in the character already", U'q', kShift, stroke('q', 0x10)},
      {"shifted digit row", U'!', kNone, stroke('!', 0x02)},
      {"space", U' ', kNone, stroke(' ', 0x39)},
      {"e acute: its code page 437 code", U'é', kNone, stroke(0x82, 0)},
      {"euro: no code page 437 code", U'€', kNone, std::nullopt},
      {"no-break space: a code the program reads no character of", U'\u00A0', kNone, std::nullopt},
      {"a smiley is a glyph, not a key", U'☺', kNone, std::nullopt},
      {"a control character is no typed character", U'\x1B', kNone, std::nullopt},
      {"Ctrl-A", U'a', kCtrl, stroke(0x01, 0x1E)},
      {"Ctrl-Z from the capital", U'Z', kCtrl, stroke(0x1A, 0x2C)},
      {"Ctrl-2", U'2', kCtrl, stroke(0, 0x03)},
      {"Ctrl-@ is Ctrl-2", U'@', kCtrl, stroke(0, 0x03)},
      {"Ctrl-[", U'[', kCtrl, stroke(0x1B, 0x1A)},
      {"Ctrl-backslash", U'\\', kCtrl, stroke(0x1C, 0x2B)},
      {"Ctrl-]", U']', kCtrl, stroke(0x1D, 0x1B)},
      {"Ctrl-6", U'6', kCtrl, stroke(0x1E, 0x07)},
      {"Ctrl--", U'-', kCtrl, stroke(0x1F, 0x0C)},
      {"Ctrl-comma types nothing", U',', kCtrl, std::nullopt},
      {"Alt-a", U'a', kAlt, stroke(0, 0x1E)},
      {"Alt-Shift-Z", U'Z', kAlt, stroke(0, 0x2C)},
      {"Alt-1", U'1', kAlt, stroke(0, 0x78)},
      {"Alt-0", U'0', kAlt, stroke(0, 0x81)},
      {"Alt--", U'-', kAlt, stroke(0, 0x82)},
      {"Alt-=", U'=', kAlt, stroke(0, 0x83)},
      {"Alt-comma is no key of the program's", U',', kAlt, std::nullopt},
      {"Alt before Ctrl", U'c', kCtrlAlt, stroke(0, 0x2E)},
  };
  for (const Case& c : cases) EXPECT_EQ(console::typed_keystroke(c.typed, c.held), c.expected) << c.what;
}

// Every keystroke of the table, for every key and character with every combination of modifiers.
std::vector<pc::Keystroke> every_keystroke() {
  std::vector<pc::Keystroke> out;
  std::vector<Modifiers> chords;
  // The eight values of bits give the eight chords, with bit 0 for Shift, bit 1 for Ctrl and bit 2
  // for Alt: 5 is Shift with Alt. Precedence between modifiers is therefore exercised for the
  // whole table, not just for the two rows above.
  for (int bits = 0; bits < 8; ++bits) chords.push_back({(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0});
  // The loop treats the enumeration as unbroken from 0 to kKeypadComma. A key declared after
  // kKeypadComma would not be visited, so the bound has to move with the last enumerator.
  for (int key = 0; key <= static_cast<int>(Key::kKeypadComma); ++key)
    for (Modifiers held : chords)
      if (auto k = console::keystroke_of(static_cast<Key>(key), held)) out.push_back(*k);
  // The bound lies just past the line drawing, block and geometric shapes that code page 437 uses,
  // the highest of them below U+2600. Characters that have no keystroke return an empty optional
  // and add nothing.
  for (char32_t c = 0; c < 0x2600; ++c)
    for (Modifiers held : chords)
      if (auto k = console::typed_keystroke(c, held)) out.push_back(*k);
  return out;
}

// The check runs both ways: what can be typed must have a key code, and the codes listed in wanted
// must be among those typed. The set folds the many chords that end in the same code, such as Up
// and Shift-Up.
TEST(KeyTable, EveryKeyTheProgramReadsCanBeTypedAndNothingElse) {
  std::set<int> typable;
  for (pc::Keystroke k : every_keystroke()) {
    int code = runtime::key_code_of(k);
    // Ctrl with \, ], 6 and - types the control characters 1Ch-1Fh, which the key reader passes by.
    bool control_punctuation = k.ch >= 0x1C && k.ch <= 0x1F;
    EXPECT_TRUE(code != 0 || control_punctuation) << "a keystroke the key reader has no code for: " << int(k.ch)
                                                  << "/" << int(k.scan);
    typable.insert(code);
  }
  namespace key = runtime::key;
  std::vector<int> wanted;
  for (int c = 32; c <= 126; ++c) wanted.push_back(c);
  // This range and the base-plus-offset lines below rely on consecutive key codes: Esc to Del, 26
  // letters, ten Alt digits and twelve function keys in each of four groups. A constant renumbered
  // out of its run would make the test ask for the wrong codes.
  for (int c = key::kEsc; c <= key::kDel; ++c) wanted.push_back(c);
  for (int c : {key::kShiftTab, key::kCtrlEnter, key::kCtrlBackspace, key::kCtrlPrtSc, key::kCtrlHome,
                key::kCtrlPgUp, key::kCtrlLeft, key::kCtrlRight, key::kCtrlEnd, key::kCtrlPgDn, key::kCtrl2,
                key::kAltMinus, key::kAltEquals})
    wanted.push_back(c);
  for (int i = 0; i < 26; ++i) wanted.insert(wanted.end(), {key::kCtrlA + i, key::kAltA + i});
  for (int i = 0; i < 10; ++i) wanted.push_back(key::kAlt0 + i);
  for (int i = 0; i < 12; ++i) wanted.insert(wanted.end(), {key::kF1 + i, key::kShiftF1 + i, key::kCtrlF1 + i, key::kAltF1 + i});
  for (int code : wanted) EXPECT_TRUE(typable.count(code)) << "key code " << code << " cannot be typed";
}

}  // namespace
