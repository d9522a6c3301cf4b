// String services of the runtime: fixed-width space-padded strings, centring, word wrapping and
// upper-casing. Strings hold code page 437 bytes.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace runtime {

// The text without trailing spaces, or without leading and trailing spaces.
std::string_view trim_right(std::string_view s);
std::string_view trim(std::string_view s);

// The text without its leading and trailing spaces, of length n, placed in a field of `width` with
// (width + 1 - n) / 2 spaces in front (an odd spare space goes to the left) and spaces after it.
// A text longer than the width is cut to the width.
std::string centre(std::string_view s, int width);

// The text in lines of at most `width` characters, broken at spaces: the spaces at a break are
// dropped, the spaces inside a line are kept as they are, and a word longer than a line is cut.
std::vector<std::string> wrap(std::string_view s, int width);

// Upper case of the letters a-z and of the code page 437 small letters that have a capital.
std::string upper(std::string_view s);

// The text as the screen shows it, in UTF-8: every code becomes its glyph, the control codes too
// (0x1B is an arrow), so the result never holds a control character. For text bound for a terminal
// outside the screen, such as a stop reason reported after exit that may quote a data file.
std::string as_shown(std::string_view s);

// A fixed-width string variable: always exactly N bytes, padded on the right with spaces.
template <std::size_t N>
struct FixedString {
  char bytes[N];

  FixedString() { std::memset(bytes, ' ', N); }
  FixedString(std::string_view s) { assign(s); }  // NOLINT: assignment converts, as the runtime's does
  FixedString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  void assign(std::string_view s) {
    std::size_t n = std::min(s.size(), N);
    std::memcpy(bytes, s.data(), n);
    std::memset(bytes + n, ' ', N - n);
  }
  void fill(char c) { std::memset(bytes, c, N); }
  std::string_view view() const { return {bytes, N}; }
  std::string str() const { return std::string(view()); }
  std::string_view trimmed() const { return trim_right(view()); }
  static constexpr std::size_t size() { return N; }
  bool operator==(const FixedString&) const = default;
};

}  // namespace runtime
