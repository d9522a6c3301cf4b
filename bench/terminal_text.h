// What a person reads in the bytes a program sent to a terminal, for the benchmarks that wait for a
// screen: the terminal shows lower-case letters as small capitals (ᴀ ʙ ᴄ ...), which are read back
// here as the letters they stand for. It only reads text; it interprets no escape sequences.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

// `sent` (UTF-8, possibly cut in the middle of a character at its end) with every small capital
// replaced by its lower-case letter; other bytes are kept as they are.
inline std::string read_as_letters(std::string_view sent) {
  struct SmallCapital {
    char32_t ch;
    char letter;
  };
  static constexpr SmallCapital kSmallCapitals[] = {
      {U'ᴀ', 'a'}, {U'ʙ', 'b'}, {U'ᴄ', 'c'}, {U'ᴅ', 'd'}, {U'ᴇ', 'e'}, {U'ꜰ', 'f'}, {U'ɢ', 'g'},
      {U'ʜ', 'h'}, {U'ɪ', 'i'}, {U'ᴊ', 'j'}, {U'ᴋ', 'k'}, {U'ʟ', 'l'}, {U'ᴍ', 'm'}, {U'ɴ', 'n'},
      {U'ᴏ', 'o'}, {U'ᴘ', 'p'}, {U'ꞯ', 'q'}, {U'ʀ', 'r'}, {U'ꜱ', 's'}, {U'ᴛ', 't'}, {U'ᴜ', 'u'},
      {U'ᴠ', 'v'}, {U'ᴡ', 'w'}, {U'ʏ', 'y'}, {U'ᴢ', 'z'},
  };
  std::string out;
  out.reserve(sent.size());
  for (std::size_t at = 0; at < sent.size();) {
    const auto first = static_cast<uint8_t>(sent[at]);
    const std::size_t length = first < 0x80 ? 1 : (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : 1;
    if (length > 1 && at + length <= sent.size()) {
      char32_t c = first & (length == 2 ? 0x1F : 0x0F);
      for (std::size_t i = 1; i < length; ++i) c = c << 6 | (static_cast<uint8_t>(sent[at + i]) & 0x3F);
      char letter = 0;
      for (const SmallCapital& s : kSmallCapitals)
        if (s.ch == c) letter = s.letter;
      if (letter != 0) {
        out += letter;
        at += length;
        continue;
      }
    }
    out.append(sent.substr(at, std::min(length, sent.size() - at)));
    at += std::min(length, sent.size() - at);
  }
  return out;
}

}  // namespace bench
