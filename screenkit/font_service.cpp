// The font service module: loads user glyphs into character generator block 0 and reloads the
// adapter's built-in set. Like every service module it raises no error; out-of-range requests load
// only what fits.
#include <array>
#include <cstddef>

#include "runtime/runtime.h"
#include "screenkit/screenkit.h"

namespace {
constexpr int kEgaBytesPerGlyph = 14, kVgaBytesPerGlyph = 16;
}

void LOADFONT(int16_t selector, int16_t first, int16_t count, std::string_view glyphs) {
  if (selector == 0) return;
  const int height = selector == 1 ? kEgaBytesPerGlyph : kVgaBytesPerGlyph;
  pc::TextAdapter& video = runtime::rt().machine().video;
  const int available = static_cast<int>(glyphs.size() / height);
  for (int i = 0; i < count && i < available; ++i) {
    const int code = first + i;
    if (code < 0 || code > 0xFF) break;
    // The character height of the screen stays as it is: rows beyond the glyph's height are blank.
    std::array<uint8_t, 16> rows{};
    for (int r = 0; r < height; ++r) rows[r] = static_cast<uint8_t>(glyphs[static_cast<std::size_t>(i * height + r)]);
    video.load_glyph(static_cast<uint8_t>(code), rows);
  }
}

void CLEARFONT() {
  // The ROM set of the adapter's own height (8 x 16 on a VGA, 8 x 14 on an EGA); nothing elsewhere.
  if (CHECKVIDEO() == 0) return;
  runtime::rt().machine().video.load_standard_set();
}
