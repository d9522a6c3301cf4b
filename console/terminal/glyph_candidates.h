// The characters a terminal may show for a redefined glyph, each with the bitmap it stands for at a
// cell height of 14 or 16 rows. In the unicode glyph mode: light and heavy box drawing, half
// circles, a pointer arrow, blank and full cells, small capitals made from the base font's capitals,
// and the base font's code page 437 characters. In the plain mode only what every console font and
// xterm's default font have: light and double box drawing (a double line stands for a heavy one),
// blank, full and shaded cells, the printable ASCII characters, and the lower-case letter in place of
// each small capital. Bitmaps only; the choice among them is glyph_choice's.
#pragma once
#include <optional>
#include <utility>
#include <vector>

#include "console/picture/console_font.h"
#include "console/terminal/glyph_mode.h"
#include "pc/box_drawing.h"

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
std::vector<GlyphCandidate> glyph_candidates(const ConsoleFont* base, int height, GlyphMode mode);
// Whether a character is one of the candidates at some cell height, whatever the base font and mode.
bool is_glyph_candidate(char32_t c);
// The arms of a light, heavy or double box-drawing character (2 for heavy or double); nullopt for
// any other character.
std::optional<pc::BoxArms> box_arms(char32_t c);
// The lower-case letter a small capital candidate stands for; 0 for any other character.
char small_capital_letter(char32_t c);

}  // namespace console
