// Drawing the screen picture cell by cell.
#include "console/picture/screen_picture.h"

#include <algorithm>

#include "pc/code_page_437.h"

namespace console {

namespace {
constexpr uint8_t kBlinkBit = 0x80;
// Programs give the cursor's shape in the lines of the first colour adapter's 8-line cell.
constexpr int kShapeLines = 8;

uint8_t eight_bits(uint8_t six_bits) { return static_cast<uint8_t>(((six_bits & 63) * 255 + 31) / 63); }
}  // namespace

GlyphRows glyph_shown(const pc::TextAdapter& video, uint8_t code, const ConsoleFont& base) {
  const pc::Glyph& g = video.glyph(code);
  if (!g.standard) return g.rows;
  return base.glyph(pc::cp437_to_unicode(code)).value_or(GlyphRows{});
}

CursorRows cursor_rows(const pc::TextAdapter& video) {
  const int row = video.cursor_row(), col = video.cursor_col();
  if (!video.cursor_visible() || row < 0 || row >= pc::TextAdapter::kRows || col < 0 || col >= pc::TextAdapter::kCols)
    return {};
  const int height = video.character_height();
  int start = video.cursor_start() & 0x1F, end = video.cursor_end() & 0x1F;
  // A start below the end shows no cursor (a program hides it so while it reads the screen).
  if (start > end) return {};
  if (start < kShapeLines && end < kShapeLines) {
    // Scaled to the cell as the video BIOS does: the shape ends on the row that ends its last line,
    // and a shape of two neighbouring lines (the underline) stays two rows high.
    const int last = (end + 1) * height / kShapeLines - 1;
    const int first = end == start + 1 ? last - 1 : (start + 1) * height / kShapeLines - 1;
    return {first, last};
  }
  return {start, std::min(end, height - 1)};
}

CellView cell_view(const pc::Machine& machine, int row, int col, bool pointer_shown, bool blink_on) {
  CellView view;
  view.cell = pointer_shown ? machine.shown_cell(row, col) : machine.video.cell(row, col);
  view.character_shown = blink_on || !(view.cell.attr & kBlinkBit);
  if (row == machine.video.cursor_row() && col == machine.video.cursor_col()) view.cursor = cursor_rows(machine.video);
  return view;
}

Picture screen_sized_picture(const pc::TextAdapter& video) {
  Picture picture;
  picture.width = pc::TextAdapter::kCols * kCellWidth;
  picture.height = pc::TextAdapter::kRows * video.character_height();
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  return picture;
}

void draw_cell(Picture& picture, const pc::TextAdapter& video, const ConsoleFont& base, int row, int col,
               const CellView& view) {
  const int cell_height = video.character_height();
  const GlyphRows glyph = glyph_shown(video, view.cell.ch, base);
  // Bit 7 of the attribute is blink, not a bright background; the cursor has the text's colour.
  const pc::Rgb fore = video.colour_of(view.cell.attr & 0x0F), back = video.colour_of((view.cell.attr >> 4) & 0x07);
  const uint8_t fore8[3] = {eight_bits(fore.r), eight_bits(fore.g), eight_bits(fore.b)};
  const uint8_t back8[3] = {eight_bits(back.r), eight_bits(back.g), eight_bits(back.b)};
  for (int y = 0; y < cell_height; ++y) {
    const bool cursor = y >= view.cursor.first && y <= view.cursor.last;
    const uint8_t bits = cursor ? 0xFF : view.character_shown ? glyph[y] : 0;
    uint8_t* at = &picture.rgb[((static_cast<std::size_t>(row) * cell_height + y) * picture.width + col * kCellWidth) * 3];
    for (int x = 0; x < kCellWidth; ++x, at += 3) {
      const uint8_t* c = bits & (0x80 >> x) ? fore8 : back8;
      at[0] = c[0], at[1] = c[1], at[2] = c[2];
    }
  }
}

Picture draw_screen(const pc::Machine& machine, const ConsoleFont& base) {
  Picture picture = screen_sized_picture(machine.video);
  for (int row = 0; row < pc::TextAdapter::kRows; ++row)
    for (int col = 0; col < pc::TextAdapter::kCols; ++col)
      draw_cell(picture, machine.video, base, row, col, cell_view(machine, row, col, true, true));
  return picture;
}

}  // namespace console
