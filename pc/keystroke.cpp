// Scan-code tables of the PC keyboard and the keystrokes the BIOS builds from them.
#include "pc/keystroke.h"

#include <cctype>
#include <string_view>

namespace pc {

namespace scan {

uint8_t of_letter(char letter) {
  static constexpr uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                           0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                           0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  // toupper is undefined for a negative char, hence the cast to unsigned char first.
  int c = std::toupper(static_cast<unsigned char>(letter));
  return (c >= 'A' && c <= 'Z') ? kLetters[c - 'A'] : 0;
}

uint8_t of_character(char c) {
  // 0 can mean "not a letter" here because every entry in the letter table is nonzero.
  if (uint8_t s = of_letter(c)) return s;
  // Rows of the US keyboard: unshifted and shifted characters share a key.
  struct Row {
    std::string_view plain, shifted;
    // Scan code of the row's leftmost key; the others follow by position, so '%' at index 4 gives
    // 0x02 + 4 = 0x06, the same as '5'.
    uint8_t first;
  };
  static constexpr Row kRows[] = {
      {"1234567890-=", "!@#$%^&*()_+", 0x02},
      {"[]", "{}", 0x1A},
      {";'`", ":\"~", 0x27},
      {"\\", "|", 0x2B},
      {",./", "<>?", 0x33},
  };
  for (const Row& row : kRows) {
    if (auto i = row.plain.find(c); i != std::string_view::npos) return static_cast<uint8_t>(row.first + i);
    if (auto i = row.shifted.find(c); i != std::string_view::npos) return static_cast<uint8_t>(row.first + i);
  }
  return c == ' ' ? kSpace : 0;
}

uint8_t of_function_key(int n, int modifier) {
  static constexpr uint8_t kFirst[4] = {kF1, kShiftF1, kCtrlF1, kAltF1};
  // F11 and F12 do not continue the codes of F1 to F10, so they need their own bases: Shift+F12 is
  // 0x87 + 12 - 11 = 0x88.
  static constexpr uint8_t kEleventh[4] = {kF11, kShiftF11, kCtrlF11, kAltF11};
  if (n < 1 || n > 12 || modifier < 0 || modifier > 3) return 0;
  return n <= 10 ? static_cast<uint8_t>(kFirst[modifier] + n - 1)
                 : static_cast<uint8_t>(kEleventh[modifier] + n - 11);
}

}  // namespace scan

Keystroke character_key(char c) { return {static_cast<uint8_t>(c), scan::of_character(c)}; }

Keystroke ctrl_letter(char letter) {
  int c = std::toupper(static_cast<unsigned char>(letter));
  // The letter must be A to Z in either case, since the subtraction checks nothing: 'c' gives
  // character 3.
  return {static_cast<uint8_t>(c - 'A' + 1), scan::of_letter(letter)};
}

Keystroke alt_letter(char letter) { return {0, scan::of_letter(letter)}; }

Keystroke alt_digit(int digit) {
  // The 0 key stands after 9 on the row, so Alt+0 is 0x78 + 9 = 0x81.
  return {0, static_cast<uint8_t>(digit == 0 ? scan::kAlt1 + 9 : scan::kAlt1 + digit - 1)};
}

// An n or modifier out of range gives the all-zero keystroke, the same one signal_break puts in
// the ring.
Keystroke function_key(int n, int modifier) { return {0, scan::of_function_key(n, modifier)}; }

}  // namespace pc
