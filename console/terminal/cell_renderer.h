// Writes the screen's 80 x 25 cells as shown (the adapter's, with the mouse pointer) into the curses screen at the top left of the terminal. It keeps
// a copy of what it last wrote, so only cells whose character or look changed are written again
// (curses then sends the terminal only what differs), and it shows the cursor as the adapter has it.
// Every code is written as a printable Unicode character: no cell can send a control code.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "console/terminal/colours.h"
#include "console/terminal/glyph_choice.h"
#include "console/terminal/glyph_cache.h"
#include "console/terminal/palette_slots.h"
#include "pc/machine.h"

namespace console {

class CellRenderer {
 public:
  // `glyph_cache` is the file of glyph looks chosen before (empty: none).
  CellRenderer(ColourMode mode, int palette_base, std::string glyph_cache);
  ~CellRenderer();
  CellRenderer(const CellRenderer&) = delete;
  CellRenderer& operator=(const CellRenderer&) = delete;

  // Writes what changed since the last call; true when anything (cells or cursor) did. Without
  // `with_pointer` the adapter's cells are written as they are, with no mouse pointer over them.
  bool render(const pc::Machine& machine, bool with_pointer);
  // Forgets what the terminal shows (after it was cleared), so the next render writes every cell.
  void invalidate();
  // Puts the terminal's own colours back (the palette slots the console redefined).
  void restore_palette() { palette_.restore(); }
  // Forgets what one row of the terminal shows (something else was written over it).
  void invalidate_row(int row);

 private:
  struct Shown {
    GlyphLook glyph{0, false};
    CellLook look{};
    bool operator==(const Shown&) const = default;
  };
  struct Cursor {
    int row = -1, col = -1;
    bool visible = false;
    bool block = false;  // a cursor shape starting in the cell's upper half: insert mode
    bool operator==(const Cursor&) const = default;
  };
  bool take_look(const pc::TextAdapter& video);
  // The character a code shows, chosen when a cell first shows it after the look changed: from the
  // glyph cache when the glyph was met before, else by the glyph choice of its cell height.
  GlyphLook character(const pc::TextAdapter& video, uint8_t code);
  GlyphChoice& choice_for(int height);
  // Writes `length` cells of `row` from column `first` into the curses screen.
  void write_run(int row, int first, const Shown* shown, int length);
  int pair_for(int foreground, int background);
  bool place_cursor(const pc::TextAdapter& video, bool cells_written);

  ColourMap colours_;
  PaletteSlots palette_;
  std::optional<uint64_t> look_generation_;
  // The glyph choice for each cell height it was needed at, the looks chosen before, and the
  // character each code shows now (once chosen).
  std::map<int, GlyphChoice> choices_;
  GlyphCache cache_;
  std::array<std::optional<GlyphLook>, 256> characters_{};
  std::array<std::optional<Shown>, pc::TextAdapter::kRows * pc::TextAdapter::kCols> shown_{};
  std::map<std::pair<int, int>, int> pairs_;
  std::optional<std::pair<std::pair<int, int>, int>> last_pair_;  // the pair pair_for gave last
  std::optional<Cursor> cursor_;
};

}  // namespace console
