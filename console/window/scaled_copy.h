// Copies parts of the screen's picture into a window's pixels, each picture pixel a square of
// `scale` x `scale` window pixels, converted to the window's pixel format (the RGB formats of 2 or 4
// bytes a pixel that displays use). Pure: it writes only the memory it is given.
#pragma once
#include <cstdint>

#include "console/picture/screen_picture.h"
#include "console/window/window_frame.h"
#include "console/window/window_layout.h"

namespace console {

// How a pixel is stored: its bytes (in the machine's byte order), and for each of red, green and
// blue the bits dropped from 8 and the shift of the rest; `fixed` is or-ed in (an alpha channel).
struct PixelFormat {
  int bytes = 4;  // 2 or 4
  int red_loss = 0, green_loss = 0, blue_loss = 0;
  int red_shift = 16, green_shift = 8, blue_shift = 0;
  uint32_t fixed = 0;
  uint32_t value(uint8_t r, uint8_t g, uint8_t b) const {
    return static_cast<uint32_t>(r >> red_loss) << red_shift | static_cast<uint32_t>(g >> green_loss) << green_shift |
           static_cast<uint32_t>(b >> blue_loss) << blue_shift | fixed;
  }
};

struct PixelTarget {
  uint8_t* pixels = nullptr;
  int pitch = 0;  // bytes from one row to the next
  Size size;
  PixelFormat format;
};

// Copies `part` of `picture` to its place in the target as `layout` puts it; what falls outside
// the target is left out. The window rectangle written is returned.
PixelRect copy_scaled(const Picture& picture, const PixelRect& part, const Layout& layout, const PixelTarget& target);

}  // namespace console
