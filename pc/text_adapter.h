// The text-mode video adapter of the emulated PC: 80 x 25 cells of character and attribute, the
// cursor (position, shape, visibility), the active page, the answers of the display-combination and
// EGA-information calls, the attribute controller's 16 palette registers, the 256 DAC colour registers
// and character generator block 0. Pure state: it draws nothing; a console renders it.
#pragma once
#include <array>
#include <cstdint>

namespace pc {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct Rgb {  // a DAC register: 6 bits per component, 0..63
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// One glyph of the character generator: 16 rows of 8 pixels. A glyph marked standard shows the
// adapter's built-in code page 437 shape (its rows are not modelled); a loaded glyph carries its rows.
struct Glyph {
  std::array<uint8_t, 16> rows{};
  bool standard = true;
};

class TextAdapter {
 public:
  static constexpr int kRows = 25, kCols = 80;
  // Display combination code of a VGA with colour analogue display (int 10h, AX=1A00h answers BL=8).
  static constexpr uint8_t kDisplayVgaColour = 0x08;
  // The same with a monochrome analogue display (BL=7).
  static constexpr uint8_t kDisplayVgaMonochrome = 0x07;

  TextAdapter();

  // Cells, 0-based row and column; out-of-range positions read as a blank and ignore writes.
  Cell cell(int row, int col) const;
  void set_cell(int row, int col, Cell c);

  // Cursor: position (0-based) and shape as start/end scan lines; bit 5 of start hides it.
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  void set_cursor(int row, int col);
  uint8_t cursor_start() const { return cursor_start_; }
  uint8_t cursor_end() const { return cursor_end_; }
  void set_cursor_shape(uint8_t start, uint8_t end);
  bool cursor_visible() const { return !(cursor_start_ & 0x20); }

  // Video BIOS answers: int 10h AX=1A00h (AL=1Ah supported, BL active display) and AH=12h BL=10h
  // (BL = installed memory code, no longer 10h on an EGA or better).
  uint8_t display_combination() const { return display_combination_; }
  uint8_t ega_memory_code() const { return ega_memory_code_; }
  void set_display(uint8_t combination, uint8_t ega_memory_code);
  // Pixel rows of a character cell: 16 on a VGA, 14 on an EGA and on the adapters before it.
  int character_height() const;

  // Attribute controller palette: text colour 0..15 -> DAC register.
  uint8_t palette_register(int colour) const { return palette_[colour & 15]; }
  Rgb dac(int index) const { return dac_[index & 255]; }
  void set_dac(int index, Rgb rgb);
  // The colour a text colour 0..15 shows: palette register, then DAC.
  Rgb colour_of(int colour) const { return dac(palette_register(colour)); }

  // Character generator block 0.
  const Glyph& glyph(uint8_t code) const { return glyphs_[code]; }
  void load_glyph(uint8_t code, const std::array<uint8_t, 16>& rows);
  void load_standard_set();  // the built-in code page 437 shapes again

  // Counts every change of palette, DAC or glyphs, so a console can tell when to re-read them.
  uint64_t look_generation() const { return look_generation_; }

 private:
  std::array<Cell, kRows * kCols> cells_{};
  int cursor_row_ = 0, cursor_col_ = 0;
  uint8_t cursor_start_ = 6, cursor_end_ = 7;
  uint8_t display_combination_ = kDisplayVgaColour;
  uint8_t ega_memory_code_ = 3;
  std::array<uint8_t, 16> palette_{};
  std::array<Rgb, 256> dac_{};
  std::array<Glyph, 256> glyphs_{};
  uint64_t look_generation_ = 0;
};

}  // namespace pc
