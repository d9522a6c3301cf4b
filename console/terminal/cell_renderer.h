// Writes the screen's 80 x 25 cells as shown (the adapter's, with the mouse pointer) into the curses
// screen at the top left of the terminal. It keeps a copy of what it last wrote, so only cells whose
// character or look changed are written again (curses then sends the terminal only what differs),
// and it shows the cursor as the adapter has it. Every code is written as a printable character of
// the terminal's charset: no cell can send a control code. In the plain glyph mode the pointer is
// the driver's default text pointer, the cell under it with its colours reversed.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "console/terminal/colours.h"
#include "console/terminal/glyph_choice.h"
#include "console/terminal/glyph_cache.h"
#include "console/terminal/glyph_mode.h"
#include "console/terminal/terminal_charset.h"
#include "console/terminal/palette_slots.h"
#include "pc/machine.h"

// The curses cell type; only the terminal console includes this header.
#include <curses.h>

namespace console {

class CellRenderer {
 public:
  // `glyph_cache` is the file of glyph looks chosen before (empty: none).
  CellRenderer(ColourMode mode, int palette_base, GlyphMode glyphs, TerminalCharset charset, std::string glyph_cache);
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
  // What a code shows: the terminal's character, and whether the cell's colours are swapped for it.
  struct Character {
    TerminalCharacter out{L'\0', false};
    bool inverse = false;
    bool operator==(const Character&) const = default;
  };
  struct Shown {
    Character glyph{};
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
  Character character(const pc::TextAdapter& video, uint8_t code) {
    return known_[code] ? characters_[code] : choose_character(video, code);
  }
  Character choose_character(const pc::TextAdapter& video, uint8_t code);
  // The cell the screen shows, through the pointer as this glyph mode draws it.
  pc::Cell shown_cell(const pc::Machine& machine, int row, int col) const;
  GlyphChoice& choice_for(int height);
  // Writes `length` cells of `row` from column `first` into the curses screen.
  void write_run(int row, int first, const Shown* shown, int length);
  int pair_for(int foreground, int background);
  bool place_cursor(const pc::TextAdapter& video, bool cells_written);

  ColourMap colours_;
  GlyphMode glyphs_;
  TerminalCharset charset_;
  PaletteSlots palette_;
  std::optional<uint64_t> look_generation_;
  // The glyph choice for each cell height it was needed at, the looks chosen before, and the
  // character each code shows now (once chosen).
  std::map<int, GlyphChoice> choices_;
  GlyphCache cache_;
  std::array<Character, 256> characters_{};
  std::array<bool, 256> known_{};
  // What curses made of each look of a cell met so far (setcchar is the dearest step of a cell), up
  // to a bound; a look met again is copied.
  struct ShownHash {
    std::size_t operator()(const Shown& s) const;
  };
  std::unordered_map<Shown, cchar_t, ShownHash> made_;
  std::array<std::optional<Shown>, pc::TextAdapter::kRows * pc::TextAdapter::kCols> shown_{};
  std::map<std::pair<int, int>, int> pairs_;
  std::optional<std::pair<std::pair<int, int>, int>> last_pair_;  // the pair pair_for gave last
  std::optional<Cursor> cursor_;
};

}  // namespace console
