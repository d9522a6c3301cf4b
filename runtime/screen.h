// The runtime's screen services over the emulated text adapter: current colours and the colour
// translation table, text and cell output at screen positions, blanking, scrolling and repainting
// rectangles, the hardware cursor, and windows that save what they cover and put it back when closed.
// Rows and columns are screen positions counted from 1 (rows 1-25, columns 1-80).
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "pc/text_adapter.h"

namespace runtime {

class FieldEntry;

// A rectangle of the screen, 1-based.
struct Rect {
  int row = 1, col = 1, rows = 1, cols = 1;
};

// A field of an open screen: its position and size (entry itself lives with field entry).
struct FieldPos {
  int row = 1, col = 1, width = 0, height = 1;
};

class Screen {
 public:
  explicit Screen(pc::TextAdapter& adapter);

  // Colours. Foreground 0-15 (16-31 blink), background 0-7; -1 keeps the colour of the innermost
  // open window (7 on 0 outside every window). Colours pass through the translation table.
  void set_colors(int fg, int bg);
  void default_colors() { set_colors(-1, -1); }
  uint8_t attribute() const { return attr_; }
  // Colour translation (COLORMAP): colour value i is shown as table[i]; values past the table and
  // all values after an empty table are shown unchanged.
  void set_color_map(std::vector<int> table) { color_map_ = std::move(table); }
  int translate(int colour) const;
  uint8_t translate_attribute(uint8_t attr) const;
  static uint8_t make_attribute(int fg, int bg);

  // Output. `show` writes text in the current colours (or a given attribute, translated), cut at the
  // right edge of the screen; cells are written exactly as given.
  void show(int row, int col, std::string_view text);
  void show(int row, int col, std::string_view text, uint8_t attr);
  void put_cell(int row, int col, pc::Cell cell);
  pc::Cell cell(int row, int col) const;
  void blank(const Rect& r);                      // spaces in the current colours
  void scroll(const Rect& r, int lines);          // lines > 0 moves the contents up, < 0 down
  void paint(const Rect& r, int fg, int bg);      // new colours, characters unchanged

  // Hardware cursor.
  void set_cursor(int row, int col);
  int cursor_row() const;
  int cursor_col() const;
  void hide_cursor();
  void show_cursor();         // an underline
  void show_block_cursor();   // a full block

  // Windows. Opening saves the cells under the rectangle, the colours and the cursor; the window's
  // own colour becomes the current colour. With `fill` the rectangle is blanked in that colour.
  class Window {
   public:
    Window(Screen& screen, Rect r, uint8_t attr, bool fill = true);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    const Rect& rect() const { return rect_; }
    uint8_t attr() const { return attr_; }
    // Window-relative positions (1-based) to screen positions.
    int row(int r) const { return rect_.row + r - 1; }
    int col(int c) const { return rect_.col + c - 1; }
    // Fields of the screen this window shows, in screen positions; selection is by number from 1.
    std::vector<FieldPos> fields;
    int selected_field = 0;
    // The field entry running on this window's fields, while there is one.
    FieldEntry* entry = nullptr;

   private:
    Screen& screen_;
    Rect rect_;
    uint8_t attr_;
    std::vector<pc::Cell> saved_;
    uint8_t saved_attr_;
    int saved_cursor_row_, saved_cursor_col_;
    uint8_t saved_cursor_start_, saved_cursor_end_;
  };
  Window* top_window() const { return windows_.empty() ? nullptr : windows_.back(); }

  pc::TextAdapter& adapter() { return adapter_; }

 private:
  pc::TextAdapter& adapter_;
  uint8_t attr_ = 0x07;
  std::vector<int> color_map_;
  std::vector<Window*> windows_;
};

}  // namespace runtime
