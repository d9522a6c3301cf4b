// The picture of the emulated screen as the adapter would put it on a monitor: 80 x 25 cells of
// 8 pixels by the adapter's character height, each cell as shown (the software mouse pointer
// applied) drawn from the character generator (a loaded glyph, else the base font's code page 437
// shape) in the colours the attribute mapping and the DAC give. Pure computation over the machine's
// state; it writes no file.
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

// The glyph a code shows: the loaded one, else the base font's for the code page 437 character (a
// blank when the font lacks it).
GlyphRows glyph_shown(const pc::TextAdapter& video, uint8_t code, const ConsoleFont& base);

// `base` must have the adapter's character height.
Picture draw_screen(const pc::Machine& machine, const ConsoleFont& base);

}  // namespace console
