// The text-mode adapter's state and its power-on contents (standard palette and character set).
#include "pc/text_adapter.h"

namespace pc {

TextAdapter::TextAdapter() {
  // Standard text palette: colours 0-5 and 7 map to DAC 0-5 and 7, brown (6) to 14h, the bright
  // colours 8-15 to 38h-3Fh.
  static constexpr uint8_t kPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                           0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  for (int i = 0; i < 16; ++i) palette_[i] = kPalette[i];
  // The first 64 DAC registers hold the EGA colours: bits 0-2 are blue, green, red at 2/3 intensity
  // (42), bits 3-5 the same at 1/3 (21). The rest are a grey ramp.
  for (int i = 0; i < 256; ++i) {
    if (i < 64) {
      auto level = [i](int hi, int lo) { return static_cast<uint8_t>(((i >> hi) & 1) * 42 + ((i >> lo) & 1) * 21); };
      dac_[i] = {level(2, 5), level(1, 4), level(0, 3)};
    } else {
      uint8_t g = static_cast<uint8_t>((i - 64) * 63 / 191);
      dac_[i] = {g, g, g};
    }
  }
}

Cell TextAdapter::cell(int row, int col) const {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return Cell{};
  return cells_[row * kCols + col];
}

void TextAdapter::set_cell(int row, int col, Cell c) {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
  cells_[row * kCols + col] = c;
}

void TextAdapter::set_cursor(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = col;
}

void TextAdapter::set_cursor_shape(uint8_t start, uint8_t end) {
  cursor_start_ = start;
  cursor_end_ = end;
}

void TextAdapter::set_display(uint8_t combination, uint8_t ega_memory_code) {
  display_combination_ = combination;
  ega_memory_code_ = ega_memory_code;
}

int TextAdapter::character_height() const {
  return display_combination_ == 7 || display_combination_ == 8 ? 16 : 14;
}

void TextAdapter::set_dac(int index, Rgb rgb) {
  dac_[index & 255] = {static_cast<uint8_t>(rgb.r & 63), static_cast<uint8_t>(rgb.g & 63),
                       static_cast<uint8_t>(rgb.b & 63)};
  ++look_generation_;
}

void TextAdapter::load_glyph(uint8_t code, const std::array<uint8_t, 16>& rows) {
  glyphs_[code].rows = rows;
  glyphs_[code].standard = false;
  ++look_generation_;
}

void TextAdapter::load_standard_set() {
  for (Glyph& g : glyphs_) g = Glyph{};
  ++look_generation_;
}

}  // namespace pc
