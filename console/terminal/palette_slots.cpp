// Redefinition and restoration of the terminal's colour slots.
#include "console/terminal/palette_slots.h"

#include "console/terminal/colours.h"

#include <curses.h>

namespace console {

void PaletteSlots::show(int colour, pc::Rgb rgb) {
  auto& shown = shown_[colour & 15];
  if (shown == rgb) return;
  int slot = first_slot_ + (colour & 15);
  auto& saved = saved_[colour & 15];
  if (!saved) {
    Saved s{};
    if (slot >= 16 && COLORS >= 256) {
      // What curses believes of the slots above the sixteen ANSI colours is its own guess; the
      // terminal's are the colours of the xterm 256-colour set.
      std::array<int, 3> c = xterm_colour_per_mille(slot);
      s = {c[0], c[1], c[2]};
    } else {
      extended_color_content(slot, &s.r, &s.g, &s.b);
    }
    saved = s;
  }
  init_extended_color(slot, to_per_mille(rgb.r), to_per_mille(rgb.g), to_per_mille(rgb.b));
  shown = rgb;
}

void PaletteSlots::restore() {
  for (int i = 0; i < 16; ++i) {
    if (!saved_[i]) continue;
    init_extended_color(first_slot_ + i, saved_[i]->r, saved_[i]->g, saved_[i]->b);
    saved_[i].reset();
    shown_[i].reset();
  }
  // curses knows only the colours it assumes a terminal starts with; endwin() afterwards asks a
  // terminal that can (orig_colors) to reset its palette itself, which brings back the real ones.
}

}  // namespace console
