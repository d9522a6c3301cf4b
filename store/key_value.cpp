// The case- and accent-insensitive fold of a key field, one code page 437 character at a time. The
// table must never change without a new kKeyVersion.
#include "store/key_value.h"

#include <algorithm>
#include <array>
#include <limits>

#include "pc/code_page_437.h"

namespace store {

namespace {

// What a character that is neither a space nor a plain letter folds to, or nullptr for its own glyph.
const char* folded_letter(uint8_t c) {
  switch (c) {
    case 0x80: case 0x87: return "c";                                         // Ç ç
    case 0x81: case 0x96: case 0x97: case 0x9A: case 0xA3: return "u";        // ü û ù Ü ú
    case 0x82: case 0x88: case 0x89: case 0x8A: case 0x90: return "e";        // é ê ë è É
    case 0x83: case 0x84: case 0x85: case 0x86: case 0x8E: case 0x8F: case 0xA0: return "a";  // â ä à å Ä Å á
    case 0x8B: case 0x8C: case 0x8D: case 0xA1: return "i";                   // ï î ì í
    case 0x91: case 0x92: return "ae";                                        // æ Æ
    case 0x93: case 0x94: case 0x95: case 0x99: case 0xA2: return "o";        // ô ö ò Ö ó
    case 0x98: return "y";                                                    // ÿ
    case 0x9F: return "f";                                                    // ƒ
    case 0xA4: case 0xA5: return "n";                                         // ñ Ñ
    case 0xE1: return "ss";                                                   // ß
    case 0xE2: return "\xCE\xB3";                                             // Γ as γ
    case 0xE4: return "\xCF\x83";                                             // Σ as σ
    case 0xE8: return "\xCF\x86";                                             // Φ as φ
    case 0xE9: return "\xCE\xB8";                                             // Θ as θ
    case 0xEA: return "\xCF\x89";                                             // Ω as ω
    default: return nullptr;
  }
}

std::array<std::string, 256> make_table() {
  std::array<std::string, 256> table;
  for (int i = 0; i < 256; ++i) {
    auto c = static_cast<uint8_t>(i);
    std::string& out = table[c];
    if (c == 0x00 || c == ' ' || c == 0xFF) out = ' ';  // the blanks: nothing, space, no-break space
    else if (c >= 'A' && c <= 'Z') out = static_cast<char>(c - 'A' + 'a');
    else if (c >= 0x21 && c < 0x7F) out = static_cast<char>(c);
    else if (const char* letter = folded_letter(c)) out = letter;
    else pc::append_utf8(out, pc::cp437_to_unicode(c));
  }
  return table;
}

bool all_of_byte(std::string_view field, uint8_t b) {
  return !field.empty() && std::all_of(field.begin(), field.end(), [b](char c) { return static_cast<uint8_t>(c) == b; });
}

}  // namespace

std::string key_value(std::string_view field) {
  static const std::array<std::string, 256> table = make_table();
  std::string out;
  out.reserve(field.size());
  for (char c : field) out += table[static_cast<uint8_t>(c)];
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

KeyPosition key_position(std::string_view field, int64_t record_number) {
  // No folded key contains the byte 0xFF (it never occurs in UTF-8), so "\xFF" lies above them all.
  if (all_of_byte(field, 0x00)) return {"", std::numeric_limits<int64_t>::min()};
  if (all_of_byte(field, 0xFF)) return {"\xFF", std::numeric_limits<int64_t>::max()};
  return {key_value(field), record_number};
}

}  // namespace store
