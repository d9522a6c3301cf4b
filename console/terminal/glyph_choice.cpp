// The choice of a Unicode character for each glyph of the character generator.
#include "console/terminal/glyph_choice.h"

#include <algorithm>

#include "pc/code_page_437.h"

namespace console {

namespace {
bool every_row_is(const pc::Glyph& glyph, uint8_t pixels) {
  return std::all_of(glyph.rows.begin(), glyph.rows.end(), [pixels](uint8_t row) { return row == pixels; });
}
}  // namespace

char32_t best_unicode_for(uint8_t code, const pc::Glyph& glyph) {
  if (!glyph.standard) {
    if (every_row_is(glyph, 0x00)) return U' ';
    if (every_row_is(glyph, 0xFF)) return U'\u2588';
  }
  return pc::cp437_to_unicode(code);
}

}  // namespace console
