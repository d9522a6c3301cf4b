// The choice of a Unicode character for each glyph of the character generator.
#include "console/terminal/glyph_choice.h"

#include <algorithm>

#include "pc/code_page_437.h"

namespace console {

namespace {
bool every_row_is(const pc::Glyph& glyph, uint8_t pixels) {
  return std::all_of(glyph.rows.begin(), glyph.rows.end(), [pixels](uint8_t row) { return row == pixels; });
}
// A wedge that starts with one pixel and widens one pixel to the right on each of at least five
// rows: an arrow pointing up and to the left, as a mouse pointer's glyph is drawn.
bool is_up_left_arrow(const pc::Glyph& glyph) {
  auto row = std::find_if(glyph.rows.begin(), glyph.rows.end(), [](uint8_t r) { return r != 0; });
  if (row == glyph.rows.end() || (*row & (*row - 1)) != 0) return false;
  int widening = 1;
  for (auto next = row + 1; next != glyph.rows.end() && *next == (*row | *row >> 1) && *next != *row; row = next++)
    ++widening;
  return widening >= 5;
}
}  // namespace

char32_t best_unicode_for(uint8_t code, const pc::Glyph& glyph) {
  if (!glyph.standard) {
    if (every_row_is(glyph, 0x00)) return U' ';
    if (every_row_is(glyph, 0xFF)) return U'\u2588';
    if (is_up_left_arrow(glyph)) return U'\u2196';
  }
  return pc::cp437_to_unicode(code);
}

}  // namespace console
