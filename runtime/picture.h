// Entry pictures: which positions of a field the user may type into and what they accept. A plain
// picture of width n takes any character at every position; a formatted picture such as
// "p(###)-###-####p" (the text between the two p marks) takes digits at its # positions and keeps
// every other character fixed in place. A formatted value is stored with its fixed characters, and
// a value with no position typed is stored as spaces. Pure: it knows nothing of screens or keys.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

class Picture {
 public:
  static Picture plain(int width);
  // A picture string; when it is not enclosed in p marks the whole string is the picture.
  static Picture parse(std::string_view picture);

  int width() const { return static_cast<int>(mask_.size()); }
  bool editable(int pos) const;
  // Whether the character may be typed at the position (code page 437 byte).
  bool accepts(int pos, uint8_t ch) const;
  // The editable positions, left to right.
  const std::vector<int>& slots() const { return slots_; }

  // The text shown while the field is entered: fixed characters in place, the stored characters at
  // the editable positions (those the position does not accept become spaces).
  std::string editing_text(std::string_view stored) const;
  // The text the variable takes: the editing text, or all spaces when no editable position holds a
  // character.
  std::string stored_text(std::string_view editing) const;

 private:
  std::string mask_;  // '#' digit, '\0' any character, anything else fixed
  std::vector<int> slots_;
};

}  // namespace runtime
