// The characters a terminal may show for a redefined glyph, each with the bitmap it stands for at a
// cell height of 14 or 16 rows: light and heavy box drawing, half circles, a pointer arrow, blank
// and full cells, small capitals made from the base font's capitals, and the base font's code page
// 437 characters. Bitmaps only; the choice among them is glyph_choice's.
#pragma once
#include <optional>
#include <utility>
#include <vector>

#include "console/picture/console_font.h"

namespace console {

struct GlyphCandidate {
  char32_t ch;
  GlyphRows rows;
  // For a small capital, the capital's rows with ink (first, last): the glyph's own rows with ink
  // are stretched onto them before the two are compared, so letters of any height can match.
  std::optional<std::pair<int, int>> ink;
  // For a small capital: the top row of the lower-case letters; a glyph with ink above it is no
  // lower-case letter and is not compared with small capitals.
  int letter_top = 0;
};

// Drawn candidates first, then the small capitals and the base font's characters in code page
// order; `base` may be null.
std::vector<GlyphCandidate> glyph_candidates(const ConsoleFont* base, int height);
// Whether a character is one of the candidates at some cell height, whatever the base font.
bool is_glyph_candidate(char32_t c);

}  // namespace console
