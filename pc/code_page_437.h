// Code page 437, the PC character set, and its mapping to Unicode and UTF-8. Every one of the 256
// codes has a Unicode character; codes 0x00-0x1F and 0x7F map to their glyphs (smileys, arrows, the
// house), so text converted from code page 437 never contains a control character.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

char32_t cp437_to_unicode(uint8_t code);
// The code page 437 code of a Unicode character; besides the 256 glyphs, the ASCII control
// characters map to their own codes. Empty when code page 437 has no such character.
std::optional<uint8_t> unicode_to_cp437(char32_t c);

void append_utf8(std::string& out, char32_t c);
std::string cp437_to_utf8(std::string_view cp437);
// The same into `out`, whose buffer is reused.
void cp437_to_utf8(std::string_view cp437, std::string& out);
// Decodes UTF-8 into Unicode characters; a malformed byte becomes U+FFFD.
std::u32string utf8_to_unicode(std::string_view utf8);
// Decodes UTF-8 into code page 437; a character code page 437 lacks (or a malformed byte) becomes '?'.
std::string utf8_to_cp437(std::string_view utf8);

}  // namespace pc
