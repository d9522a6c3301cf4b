// What the terminal is sent for a character the screen shows, in the locale's character set: in a
// UTF-8 locale the character itself; in an 8-bit one the character where the locale's charset has
// it, box drawing, solid and shaded cells and a few symbols through the terminal's line-drawing set
// (terminfo's acsc), and otherwise the nearest ASCII character (é as e). It decides; it writes
// nothing, and it never gives a control character.
#pragma once
#include <cwchar>

namespace console {

struct TerminalCharacter {
  wchar_t ch = L' ';
  bool line_drawing = false;  // ch is a character of the line-drawing set (ACS_...), not text
  bool operator==(const TerminalCharacter&) const = default;
};

class TerminalCharset {
 public:
  // `utf8`: the locale's characters are UTF-8. Otherwise the C library is asked, under the current
  // LC_CTYPE, which characters its charset holds.
  explicit TerminalCharset(bool utf8) : utf8_(utf8) {}

  bool utf8() const { return utf8_; }
  TerminalCharacter of(char32_t c) const;

 private:
  bool utf8_;
};

}  // namespace console
