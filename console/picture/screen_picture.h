// The picture of the emulated screen as the adapter would put it on a monitor: 80 x 25 cells of
// 8 pixels by the adapter's character height, each cell as shown (the software mouse pointer
// applied) drawn from the character generator (a loaded glyph, else the base font's code page 437
// shape) in the colours the attribute mapping and the DAC give, with the hardware cursor in its
// shape. Pictures of the whole screen and of single cells (for a console that redraws only what
// changed) come from the same drawing, so both show the very same pixels. Pure computation over
// the machine's state; it writes no file and shows nothing.
#pragma once
#include <cstdint>
#include <vector>

#include "console/picture/console_font.h"
#include "pc/machine.h"

namespace console {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height pixels, 3 bytes each, rows from the top
  const uint8_t* pixel(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

inline constexpr int kCellWidth = 8;

// The pixel rows of its cell that the hardware cursor covers, first to last; none when last < first.
struct CursorRows {
  int first = 0, last = -1;
  bool none() const { return last < first; }
  bool operator==(const CursorRows&) const = default;
};

// Everything that decides the pixels of one cell: the cell as shown, whether its character shows
// (false in the dark phase of a blinking one) and the cursor's rows in it.
struct CellView {
  pc::Cell cell;
  bool character_shown = true;
  CursorRows cursor;
  bool operator==(const CellView&) const = default;
};

// The glyph a code shows: the loaded one, else the base font's for the code page 437 character (a
// blank when the font lacks it).
GlyphRows glyph_shown(const pc::TextAdapter& video, uint8_t code, const ConsoleFont& base);

// The rows the adapter's cursor covers in its cell; none when it is hidden or off the screen.
CursorRows cursor_rows(const pc::TextAdapter& video);

// How a cell (0-based row and column) looks: with the mouse pointer over it unless `pointer_shown`
// is false, and in the given blink phase (`blink_on`: characters with the blink bit show).
CellView cell_view(const pc::Machine& machine, int row, int col, bool pointer_shown, bool blink_on);

// A picture of the screen's size for the adapter's character height, every pixel black.
Picture screen_sized_picture(const pc::TextAdapter& video);

// Draws one cell in `view` at its place in `picture`, which has the screen's size. `base` must
// have the adapter's character height.
void draw_cell(Picture& picture, const pc::TextAdapter& video, const ConsoleFont& base, int row, int col,
               const CellView& view);

// The whole screen with the pointer, in the phase where blinking characters show.
Picture draw_screen(const pc::Machine& machine, const ConsoleFont& base);

}  // namespace console
