// The glyph data of the three sets the screen kit loads into the character generator, in the EGA
// (14 rows) and VGA (16 rows) version: set 1 the small capitals, set 7 the heavy window frames, set 8
// the push-button ends and check-box and radio-button pieces. Data only; it loads nothing itself.
#pragma once
#include <cstdint>
#include <vector>

namespace screenkit {

// Glyphs for consecutive codes from `first`, `height` bytes each, one byte a pixel row from the
// top, bit 7 the leftmost pixel.
struct GlyphBlock {
  uint8_t first = 0;
  int count = 0;
  std::vector<uint8_t> rows;
};

constexpr int kEgaHeight = 14, kVgaHeight = 16;

// The blocks of set 1, 7 or 8 for a glyph height of 14 or 16, in loading order; empty for any
// other set number.
std::vector<GlyphBlock> glyph_set(int set, int height);

}  // namespace screenkit
