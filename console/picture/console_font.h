// A console font of the Linux console (PSF version 1 or 2, gzip'd or plain) with its Unicode table:
// the base shapes of the characters that the picture of the screen and the terminal's glyph choice
// start from. It reads the font file and answers questions about glyphs; it draws nothing.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace console {

// A glyph of 8 pixels a row, up to 16 rows, bit 7 the leftmost pixel.
using GlyphRows = std::array<uint8_t, 16>;

class ConsoleFont {
 public:
  // Reads a font file; on failure `error` says what went wrong with which file. With `wanted`, only
  // the characters it accepts are kept.
  static std::optional<ConsoleFont> load(const std::string& path, std::string& error,
                                         bool (*wanted)(char32_t) = nullptr);

  int height() const { return height_; }
  // The glyph the font shows for a Unicode character; empty when it has none.
  std::optional<GlyphRows> glyph(char32_t c) const;
  // Every character of the Unicode table with its glyph.
  const std::map<char32_t, GlyphRows>& characters() const { return by_character_; }
  // Takes over the characters of `other` (of the same height) that this font lacks.
  void add_missing(const ConsoleFont& other);

 private:
  int height_ = 16;
  std::map<char32_t, GlyphRows> by_character_;
};

// The Debian console fonts that together hold the whole code page 437 repertoire at a cell height
// the adapter has (16 or 14 rows), the main one first.
std::vector<std::string> base_font_paths(int height);

// The base font of a height (its files merged), read once and kept: the characters of code page 437,
// which are all that the screen's pictures and the glyph choice take from it. Empty, with the
// reason, when a file cannot be read.
const ConsoleFont* base_font(int height, std::string* error = nullptr);

}  // namespace console
