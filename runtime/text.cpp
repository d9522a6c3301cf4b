// Trimming, centring, wrapping and upper-casing of code page 437 strings.
#include "runtime/text.h"

#include "pc/code_page_437.h"

namespace runtime {

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return trim_right(s);
}

std::string centre(std::string_view s, int width) {
  if (width <= 0) return {};
  std::string_view t = trim(s);
  auto w = static_cast<std::size_t>(width);
  if (t.size() >= w) return std::string(t.substr(0, w));
  std::size_t front = (w + 1 - t.size()) / 2;
  std::string out(front, ' ');
  out += t;
  out.resize(w, ' ');
  return out;
}

std::vector<std::string> wrap(std::string_view s, int width) {
  std::vector<std::string> lines;
  if (width <= 0) return lines;
  auto w = static_cast<std::size_t>(width);
  std::string_view rest = trim(s);
  while (rest.size() > w) {
    // The last space that still lets the line fit; a space just after the line's end counts too.
    std::size_t cut = rest.rfind(' ', w);
    if (cut == std::string_view::npos || cut == 0) cut = w;
    lines.emplace_back(trim_right(rest.substr(0, cut)));
    rest = trim(rest.substr(cut));
  }
  if (!rest.empty() || lines.empty()) lines.emplace_back(rest);
  return lines;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') {
      ch = static_cast<char>(c - 32);
      continue;
    }
    // Code page 437 small letters that have a capital in the set.
    switch (c) {
      case 0x87: ch = static_cast<char>(0x80); break;  // c cedilla
      case 0x81: ch = static_cast<char>(0x9A); break;  // u diaeresis
      case 0x82: ch = static_cast<char>(0x90); break;  // e acute
      case 0x84: ch = static_cast<char>(0x8E); break;  // a diaeresis
      case 0x86: ch = static_cast<char>(0x8F); break;  // a ring
      case 0x91: ch = static_cast<char>(0x92); break;  // ae
      case 0x94: ch = static_cast<char>(0x99); break;  // o diaeresis
      case 0xA4: ch = static_cast<char>(0xA5); break;  // n tilde
      default: break;
    }
  }
  return out;
}

std::string as_shown(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) pc::append_utf8(out, pc::cp437_to_unicode(static_cast<uint8_t>(c)));
  return out;
}

}  // namespace runtime
