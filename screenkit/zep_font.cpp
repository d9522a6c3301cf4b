// ZEP_FONT and the two loaders: each block of a set is copied into FONT_BUFFER and handed to
// LOADFONT, with the selector of the adapter's glyph height.
#include <algorithm>
#include <string_view>

#include "core/globals.h"
#include "mouse/mouse.h"
#include "runtime/runtime.h"
#include "screenkit/glyph_sets.h"
#include "screenkit/screenkit.h"

namespace {

constexpr int16_t kEgaSelector = 1, kVgaSelector = 2;

void load_set(uint8_t set, int height, int16_t selector) {
  std::vector<screenkit::GlyphBlock> blocks = screenkit::glyph_set(set, height);
  if (blocks.empty()) {
    runtime::rt().beep();
    return;
  }
  for (const screenkit::GlyphBlock& block : blocks) {
    const std::size_t size = std::min(block.rows.size(), FONT_BUFFER.size());
    std::copy_n(block.rows.begin(), size, FONT_BUFFER.begin());
    LOADFONT(selector, block.first, static_cast<int16_t>(block.count),
             std::string_view(reinterpret_cast<const char*>(FONT_BUFFER.data()), size));
  }
}

// Loading glyphs may have replaced the pointer's glyph.
void reload_pointer() {
  if (MOUSE_PRESENT == 1) ZEPCURSOR();
}

}  // namespace

void LOAD_EGA(uint8_t set) { load_set(set, screenkit::kEgaHeight, kEgaSelector); }
void LOAD_VGA(uint8_t set) { load_set(set, screenkit::kVgaHeight, kVgaSelector); }

void ZEP_FONT(uint8_t set) {
  switch (CHECKVIDEO()) {
    case 1: LOAD_EGA(set); break;
    case 2: LOAD_VGA(set); break;
    default: break;
  }
  reload_pointer();
}

void ZEP_FONT() {
  if (CHECKVIDEO() != 0) CLEARFONT();
  reload_pointer();
}
