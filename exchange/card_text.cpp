// Code page 437 conversions with named changes, and the character-set helpers of the readers.
#include "exchange/card_text.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "pc/code_page_437.h"

namespace exchange {

namespace {

// The letters of U+00C0..U+017F without their marks, one per code point ('.' for none).
constexpr std::string_view kLatinBase =
    "AAAAAAACEEEEIIIIDNOOOOOxOUUUUY.saaaaaaaceeeeiiiidnooooo.ouuuuy.y"   // U+00C0..U+00FF
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi..JjKkkLlLlLlLlL"  // U+0100..U+0141
    "lNnNnNnnNnOoOoOo..RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";     // U+0142..U+017F

std::string closest(char32_t c) {
  switch (c) {
    case 0xC6: return "AE";
    case 0xE6: return "ae";
    case 0xDE: return "Th";
    case 0xFE: return "th";
    case 0xDF: return "ss";
    case 0x132: return "IJ";
    case 0x133: return "ij";
    case 0x152: return "OE";
    case 0x153: return "oe";
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x00B4: case 0x0060: return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: return "\"";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212: return "-";
    case 0x2026: return "...";
    case 0x2116: return "No";
    default: break;
  }
  if (c >= 0xC0 && c <= 0x17F) {
    char base = kLatinBase[c - 0xC0];
    if (base != '.') return std::string(1, base);
  }
  if ((c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000) return " ";
  return "?";
}

// Characters that carry no text at all (zero-width marks, the byte order mark).
bool invisible(char32_t c) { return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF; }

// Characters that change how the text around them is shown without being seen themselves:
// Unicode's format characters (category Cf: the bidirectional marks, embeddings, overrides and
// isolates, zero-width spaces and joiners, the byte order mark, the soft hyphen, invisible
// operators, tags ...) and the line and paragraph separators.
bool format_character(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
      {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
      {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
      {0xE0020, 0xE007F}};
  return std::any_of(std::begin(kRanges), std::end(kRanges),
                     [c](const auto& r) { return c >= r.first && c <= r.second; });
}

std::string shown(std::string_view s) {
  if (s == "\n") return "line break";
  if (s == "\t") return "tab";
  return '"' + std::string(s) + '"';
}

// Decodes one UTF-8 character at text[i] (valid UTF-8 assumed) and moves i past it.
char32_t decode(std::string_view text, std::size_t& i) {
  auto b = static_cast<unsigned char>(text[i]);
  int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1Fu) : extra == 2 ? (b & 0x0Fu) : (b & 0x07u);
  for (int k = 1; k <= extra; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  i += static_cast<std::size_t>(extra) + 1;
  return c;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int extra = (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || b < 0xC2 || b > 0xF4 || i + static_cast<std::size_t>(extra) >= text.size()) return false;
    char32_t c = extra == 1 ? (b & 0x1Fu) : extra == 2 ? (b & 0x0Fu) : (b & 0x07u);
    for (int k = 1; k <= extra; ++k) {
      auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont & 0xC0) != 0x80) return false;
      c = c << 6 | (cont & 0x3Fu);
    }
    const char32_t lowest[] = {0, 0x80, 0x800, 0x10000};
    if (c < lowest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

std::string printable(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  auto escaped = [](unsigned char b) { return std::string{'\\', 'x', kHex[b >> 4], kHex[b & 15]}; };
  // \uXXXX, or \UXXXXXXXX beyond the first 65536 characters.
  auto escaped_character = [](char32_t c) {
    const int digits = c > 0xFFFF ? 8 : 4;
    std::string s{'\\', digits == 8 ? 'U' : 'u'};
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) s += kHex[(c >> shift) & 15];
    return s;
  };
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b == '\n' || b == '\r' || b == '\t') {
      out += b == '\n' ? "\\n" : b == '\r' ? "\\r" : "\\t";
      ++i;
    } else if (b < 0x20 || b == 0x7F) {
      out += escaped(b);
      ++i;
    } else if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
    } else {
      // One whole UTF-8 character, or its first byte escaped when the text is not UTF-8 there.
      std::size_t length = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
      std::string_view one = length > 0 && i + length <= text.size() ? text.substr(i, length) : std::string_view{};
      bool c1 = b == 0xC2 && one.size() == 2 && static_cast<unsigned char>(one[1]) < 0xA0;
      if (one.empty() || !valid_utf8(one) || c1) {
        out += c1 ? escaped(static_cast<unsigned char>(one[1])) : escaped(b);
        i += c1 ? 2 : 1;
        continue;
      }
      std::size_t at = 0;
      char32_t c = decode(one, at);
      if (format_character(c)) out += escaped_character(c);
      else out += one;
      i += length;
    }
  }
  return out;
}

CardText to_card_text(std::string_view utf8) {
  CardText out;
  out.cp437.reserve(utf8.size());
  auto note = [&out](std::string change) {
    if (std::find(out.changes.begin(), out.changes.end(), change) == out.changes.end())
      out.changes.push_back(std::move(change));
  };
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<unsigned char>(utf8[i]);
    if (b >= 0x20 && b < 0x7F) {
      out.cp437 += static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t start = i;
    char32_t c = decode(utf8, i);
    std::string_view original = utf8.substr(start, i - start);
    if (c < 0x20 || c == 0x7F) {
      // A card is one line: a line break (CRLF counts as one) or tab in a value becomes a space.
      if (c == '\r' && i < utf8.size() && utf8[i] == '\n') ++i;
      out.cp437 += ' ';
      note(shown(c == '\r' || c == '\n' ? "\n" : c == '\t' ? "\t" : std::string(original)) + " became a space");
      continue;
    }
    if (invisible(c)) continue;
    if (auto code = pc::unicode_to_cp437(c); code && *code >= 0x20 && *code != 0x7F) {
      out.cp437 += static_cast<char>(*code);
      continue;
    }
    if (auto code = pc::unicode_to_cp437(c)) {
      // A glyph the screen shows for a control code (☺, ♪, ⌂): the card keeps the code.
      out.cp437 += static_cast<char>(*code);
      continue;
    }
    std::string replacement = closest(c);
    out.cp437 += replacement;
    if (replacement == "?") ++out.lacking;
    else note(shown(original) + " became " + shown(replacement));
  }
  return out;
}

void append_card_text(std::string& out, std::string_view cp437) {
  std::size_t plain = 0;
  while (plain < cp437.size() && static_cast<unsigned char>(cp437[plain]) >= 0x20 &&
         static_cast<unsigned char>(cp437[plain]) < 0x7F)
    ++plain;
  out.append(cp437.substr(0, plain));
  for (char ch : cp437.substr(plain)) {
    auto code = static_cast<unsigned char>(ch);
    if (code >= 0x20 && code < 0x7F) out += ch;
    else pc::append_utf8(out, pc::cp437_to_unicode(code));
  }
}

std::string from_card_text(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  append_card_text(out, cp437);
  return out;
}

std::string latin1_to_utf8(std::string_view bytes, bool windows_1252) {
  // Windows-1252 puts printable characters where ISO 8859-1 has control codes 0x80..0x9F.
  static constexpr char32_t k1252[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                         0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string out;
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    char32_t c = windows_1252 && b >= 0x80 && b < 0xA0 ? k1252[b - 0x80] : b;
    pc::append_utf8(out, c);
  }
  return out;
}

}  // namespace exchange
