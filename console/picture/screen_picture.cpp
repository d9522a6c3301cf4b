// Drawing the screen picture cell by cell.
#include "console/picture/screen_picture.h"

#include "pc/code_page_437.h"

namespace console {

namespace {
constexpr int kCellWidth = 8;

uint8_t eight_bits(uint8_t six_bits) { return static_cast<uint8_t>(((six_bits & 63) * 255 + 31) / 63); }
}  // namespace

GlyphRows glyph_shown(const pc::TextAdapter& video, uint8_t code, const ConsoleFont& base) {
  const pc::Glyph& g = video.glyph(code);
  if (!g.standard) return g.rows;
  return base.glyph(pc::cp437_to_unicode(code)).value_or(GlyphRows{});
}

Picture draw_screen(const pc::Machine& machine, const ConsoleFont& base) {
  const pc::TextAdapter& video = machine.video;
  const int cell_height = video.character_height();
  Picture picture;
  picture.width = pc::TextAdapter::kCols * kCellWidth;
  picture.height = pc::TextAdapter::kRows * cell_height;
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  for (int row = 0; row < pc::TextAdapter::kRows; ++row) {
    for (int col = 0; col < pc::TextAdapter::kCols; ++col) {
      pc::Cell cell = machine.shown_cell(row, col);
      GlyphRows glyph = glyph_shown(video, cell.ch, base);
      // Bit 7 of the attribute is blink: the picture shows the character in its visible phase.
      pc::Rgb fore = video.colour_of(cell.attr & 0x0F), back = video.colour_of((cell.attr >> 4) & 0x07);
      for (int y = 0; y < cell_height; ++y) {
        for (int x = 0; x < kCellWidth; ++x) {
          const pc::Rgb& c = glyph[y] & (0x80 >> x) ? fore : back;
          std::size_t at =
              ((static_cast<std::size_t>(row) * cell_height + y) * picture.width + col * kCellWidth + x) * 3;
          picture.rgb[at] = eight_bits(c.r);
          picture.rgb[at + 1] = eight_bits(c.g);
          picture.rgb[at + 2] = eight_bits(c.b);
        }
      }
    }
  }
  return picture;
}

}  // namespace console
