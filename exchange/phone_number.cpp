// Reading and writing telephone numbers.
#include "exchange/phone_number.h"

#include <cctype>

namespace exchange {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A stored picture value: the card's own form, digits or blanks at every digit place.
bool is_picture(std::string_view s) {
  static constexpr std::string_view shape = "(###)-###-####";
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (shape[i] == '#' ? !(is_digit(s[i]) || s[i] == ' ') : s[i] != shape[i]) return false;
  return true;
}

}  // namespace

std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text)
    if (is_digit(c)) out += c;
  return out;
}

std::optional<StoredPhone> phone_for_card(std::string_view written) {
  if (is_picture(written)) return StoredPhone{std::string(written), false};
  std::string_view s = written;
  if (s.size() >= 4 && (s.substr(0, 4) == "tel:" || s.substr(0, 4) == "TEL:")) s.remove_prefix(4);
  // The number: digits with the punctuation people put between them; the rest is what follows it.
  std::string digits;
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (is_digit(c)) digits += c;
    else if (c != ' ' && c != '-' && c != '.' && c != '(' && c != ')' && c != '/' && c != '\t') break;
  }
  std::string_view rest = s.substr(i);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (digits.size() == 11 && digits[0] == '1') digits.erase(0, 1);
  if (digits.size() != 10) return std::nullopt;
  // What may follow a number: an extension ("x12", "ext. 12", ";ext=12", "#12") or a pause (",12").
  if (!rest.empty()) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(rest.front())));
    if (c != 'x' && c != 'e' && c != ';' && c != '#' && c != ',') return std::nullopt;
  }
  std::string picture = '(' + digits.substr(0, 3) + ")-" + digits.substr(3, 3) + "-" + digits.substr(6);
  return StoredPhone{picture, !rest.empty()};
}

std::string phone_uri(std::string_view picture) {
  std::string digits = digits_of(picture);
  if (digits.size() != 10 || !is_picture(picture)) return {};
  return "tel:+1-" + digits.substr(0, 3) + "-" + digits.substr(3, 3) + "-" + digits.substr(6);
}

}  // namespace exchange
