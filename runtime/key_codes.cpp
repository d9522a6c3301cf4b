// The keystroke -> key code table of the key reader, and its reverse for the codes keys produce.
#include "runtime/key_codes.h"

#include <array>

namespace runtime {

namespace {

// Extended keystrokes (character 0): key code by scan code, 0 where no code is assigned.
const std::array<int, 256>& extended_codes() {
  // Built once, on the first call, and shared by both directions, so an entry added here serves
  // key_code_of and keystroke_of alike.
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    namespace s = pc::scan;
    t[s::kHome] = key::kHome;
    t[s::kUp] = key::kUp;
    t[s::kPgUp] = key::kPgUp;
    t[s::kLeft] = key::kLeft;
    t[s::kRight] = key::kRight;
    t[s::kEnd] = key::kEnd;
    t[s::kDown] = key::kDown;
    t[s::kPgDn] = key::kPgDn;
    t[s::kIns] = key::kIns;
    t[s::kDel] = key::kDel;
    // Shift+Tab arrives with character 0. Plain Tab carries character 9 and is told apart by the
    // switch in key_code_of, so one scan code serves both.
    t[s::kTab] = key::kShiftTab;
    t[s::kCtrlPrtSc] = key::kCtrlPrtSc;
    t[s::kCtrlHome] = key::kCtrlHome;
    t[s::kCtrlPgUp] = key::kCtrlPgUp;
    t[s::kCtrlLeft] = key::kCtrlLeft;
    t[s::kCtrlRight] = key::kCtrlRight;
    t[s::kCtrlEnd] = key::kCtrlEnd;
    t[s::kCtrlPgDn] = key::kCtrlPgDn;
    t[s::kCtrl2] = key::kCtrl2;
    t[s::kAltMinus] = key::kAltMinus;
    t[s::kAltEquals] = key::kAltEquals;
    for (char c = 'A'; c <= 'Z'; ++c) t[s::of_letter(c)] = key::alt(c);
    for (int d = 0; d <= 9; ++d) t[pc::alt_digit(d).scan] = key::kAlt0 + d;
    // Indexed by the modifier number m that of_function_key takes, so the order matters: plain,
    // Shift, Ctrl, Alt. With m = 1 and n = 3 the code is 3585 + 3 - 1 = 3587.
    static constexpr int kFirstCode[4] = {key::kF1, key::kShiftF1, key::kCtrlF1, key::kAltF1};
    for (int m = 0; m < 4; ++m)
      for (int n = 1; n <= 12; ++n) t[s::of_function_key(n, m)] = kFirstCode[m] + n - 1;
    return t;
  }();
  return table;
}

}  // namespace

int key_code_of(pc::Keystroke k) {
  namespace s = pc::scan;
  if (k.ch == 0) return extended_codes()[k.scan];
  // With scan code 0 the same value is the printable character 224, which falls through to the
  // character tests below.
  if (k.ch == 0xE0 && k.scan != 0) return extended_codes()[k.scan];  // grey keys of the enhanced keyboard
  // The scan code is looked at before the character because keys share characters: 0x0D from Enter
  // gives 257, but from Ctrl+M it gives 577 + 13 - 1 = 589. A pair that doesn't match breaks out
  // to the character tests.
  switch (k.scan) {
    case s::kEsc: if (k.ch == 0x1B) return key::kEsc; break;
    case s::kEnter:
    case s::kKeypadEnter:
      if (k.ch == 0x0D) return key::kEnter;
      if (k.ch == 0x0A) return key::kCtrlEnter;
      break;
    case s::kBackspace:
      if (k.ch == 0x08) return key::kBackspace;
      if (k.ch == 0x7F) return key::kCtrlBackspace;
      break;
    case s::kTab: if (k.ch == 0x09) return key::kTab; break;
    case s::kKeypadStar: if (k.ch == '*') return key::kKeypadStar; break;
    case s::kKeypadMinus: if (k.ch == '-') return key::kKeypadMinus; break;
    case s::kKeypadPlus: if (k.ch == '+') return key::kKeypadPlus; break;
    default: break;
  }
  if (k.ch >= 1 && k.ch <= 26) return key::kCtrlA + k.ch - 1;  // Ctrl+letter
  if (k.ch == 0x1B) return key::kEsc;
  if (k.ch >= 32 && k.ch != 0x7F && k.ch != 0xFF) return k.ch;
  // Characters 28 to 31, 127 and 255 end here unless a case above took them.
  return 0;
}

std::optional<pc::Keystroke> keystroke_of(int code) {
  if (code >= 32 && code <= 254 && code != 0x7F) {
    auto c = static_cast<char>(code);
    // Scan code 0 matters for 224: with any other, key_code_of would look it up as a grey key.
    return code < 127 ? pc::character_key(c) : pc::Keystroke{static_cast<uint8_t>(code), 0};
  }
  switch (code) {
    case key::kEsc: return pc::Keystroke{0x1B, pc::scan::kEsc};
    // Keypad Enter gives the same code, so a keystroke translated there and back may come out with
    // the main key's scan code.
    case key::kEnter: return pc::Keystroke{0x0D, pc::scan::kEnter};
    case key::kCtrlEnter: return pc::Keystroke{0x0A, pc::scan::kEnter};
    case key::kBackspace: return pc::Keystroke{0x08, pc::scan::kBackspace};
    case key::kCtrlBackspace: return pc::Keystroke{0x7F, pc::scan::kBackspace};
    case key::kTab: return pc::Keystroke{0x09, pc::scan::kTab};
    case key::kKeypadStar: return pc::Keystroke{'*', pc::scan::kKeypadStar};
    case key::kKeypadMinus: return pc::Keystroke{'-', pc::scan::kKeypadMinus};
    case key::kKeypadPlus: return pc::Keystroke{'+', pc::scan::kKeypadPlus};
    default: break;
  }
  if (code >= key::kCtrlA && code < key::kCtrlA + 26) return pc::ctrl_letter(static_cast<char>('A' + code - key::kCtrlA));
  const auto& ext = extended_codes();
  // The table is searched backwards from code to scan code; the lowest scan code that matches
  // wins.
  for (int scan = 1; scan < 256; ++scan)
    if (ext[static_cast<std::size_t>(scan)] == code) return pc::extended(static_cast<uint8_t>(scan));
  return std::nullopt;
}

}  // namespace runtime
