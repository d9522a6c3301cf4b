// Screen output over the text adapter: colours with translation, text, rectangles, cursor, windows.
#include "runtime/screen.h"

#include <algorithm>
#include <cstdlib>

namespace runtime {

namespace {
constexpr int kRows = pc::TextAdapter::kRows, kCols = pc::TextAdapter::kCols;
// The cursor-shape start line with bit 5 set hides the cursor; these are the lines of a visible one.
constexpr uint8_t kCursorStart = 6, kCursorEnd = 7, kCursorHidden = 0x20, kBlockStart = 0;
}  // namespace

Screen::Screen(pc::TextAdapter& adapter) : adapter_(adapter) {}

uint8_t Screen::make_attribute(int fg, int bg) {
  // Bit 4 of the foreground becomes the blink bit: 30 on 1 gives 0x80 | 0x10 | 0x0E = 0x9E.
  int blink = (fg & 16) ? 0x80 : 0;
  return static_cast<uint8_t>(blink | (bg & 7) << 4 | (fg & 15));
}

int Screen::translate(int colour) const {
  // Negative values and values past the table fall through unchanged; with an empty table that is
  // every value.
  if (colour >= 0 && static_cast<std::size_t>(colour) < color_map_.size())
    return color_map_[static_cast<std::size_t>(colour)];
  return colour;
}

uint8_t Screen::translate_attribute(uint8_t attr) const {
  // Blink is folded back into the colour number before the lookup, so a blinking colour has its
  // own table entry: 0x9E looks up 30 and 1.
  int fg = translate((attr & 0x0F) | ((attr & 0x80) ? 16 : 0));
  int bg = translate((attr >> 4) & 7);
  return make_attribute(fg, bg);
}

void Screen::set_colors(int fg, int bg) {
  uint8_t own = top_window() ? top_window()->attr() : 0x07;
  // A kept colour is not translated, because the window's attribute was translated when it opened.
  // With 1 mapped to 4 and 4 to 2, a second pass would turn 1 into 2.
  int f = fg >= 0 ? translate(fg) : ((own & 0x0F) | ((own & 0x80) ? 16 : 0));
  int b = bg >= 0 ? translate(bg) : ((own >> 4) & 7);
  attr_ = make_attribute(f, b);
}

void Screen::show(int row, int col, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    adapter_.set_cell(row - 1, col - 1 + static_cast<int>(i), {static_cast<uint8_t>(text[i]), attr_});
}

void Screen::show(int row, int col, std::string_view text, uint8_t attr) {
  // The given attribute serves this text alone; the current colours in attr_ stay as they are.
  uint8_t a = translate_attribute(attr);
  for (std::size_t i = 0; i < text.size(); ++i)
    adapter_.set_cell(row - 1, col - 1 + static_cast<int>(i), {static_cast<uint8_t>(text[i]), a});
}

void Screen::put_cell(int row, int col, pc::Cell cell) { adapter_.set_cell(row - 1, col - 1, cell); }

pc::Cell Screen::cell(int row, int col) const { return adapter_.cell(row - 1, col - 1); }

void Screen::blank(const Rect& r) {
  for (int y = r.row; y < r.row + r.rows; ++y)
    for (int x = r.col; x < r.col + r.cols; ++x) put_cell(y, x, {' ', attr_});
}

void Screen::scroll(const Rect& r, int lines) {
  if (lines == 0) return;
  // Capped at the height, so a larger count copies no row and blanks the whole rectangle.
  int n = std::min(std::abs(lines), r.rows);
  auto copy_row = [&](int to, int from) {
    for (int x = r.col; x < r.col + r.cols; ++x) put_cell(to, x, cell(from, x));
  };
  if (lines > 0) {
    // Goes from the top down so each row is read before it is overwritten. Five rows from row 1
    // moved by 2: rows 1-3 take 3-5, then 4-5 are blanked.
    for (int y = r.row; y < r.row + r.rows - n; ++y) copy_row(y, y + n);
    blank({r.row + r.rows - n, r.col, n, r.cols});
  } else {
    // Moving down needs the opposite order, from the bottom up, for the same reason.
    for (int y = r.row + r.rows - 1; y >= r.row + n; --y) copy_row(y, y - n);
    blank({r.row, r.col, n, r.cols});
  }
}

void Screen::paint(const Rect& r, int fg, int bg) {
  for (int y = r.row; y < r.row + r.rows; ++y)
    for (int x = r.col; x < r.col + r.cols; ++x) {
      pc::Cell c = cell(y, x);
      // A negative colour keeps the cell's own, blink included, and untranslated because the cell
      // already holds the colour as shown.
      int f = fg >= 0 ? translate(fg) : ((c.attr & 0x0F) | ((c.attr & 0x80) ? 16 : 0));
      int b = bg >= 0 ? translate(bg) : ((c.attr >> 4) & 7);
      put_cell(y, x, {c.ch, make_attribute(f, b)});
    }
}

void Screen::set_cursor(int row, int col) {
  // Positions off the screen move to the nearest edge: row 30 becomes 25, which is row 24 for the
  // adapter.
  adapter_.set_cursor(std::clamp(row, 1, kRows) - 1, std::clamp(col, 1, kCols) - 1);
}
int Screen::cursor_row() const { return adapter_.cursor_row() + 1; }
int Screen::cursor_col() const { return adapter_.cursor_col() + 1; }
void Screen::hide_cursor() { adapter_.set_cursor_shape(kCursorHidden | kCursorStart, kCursorEnd); }
void Screen::show_cursor() { adapter_.set_cursor_shape(kCursorStart, kCursorEnd); }
void Screen::show_block_cursor() { adapter_.set_cursor_shape(kBlockStart, kCursorEnd); }

Screen::Window::Window(Screen& screen, Rect r, uint8_t attr, bool fill)
    : screen_(screen),
      rect_(r),
      attr_(screen.translate_attribute(attr)),
      saved_attr_(screen.attr_),
      saved_cursor_row_(screen.adapter_.cursor_row()),
      saved_cursor_col_(screen.adapter_.cursor_col()),
      saved_cursor_start_(screen.adapter_.cursor_start()),
      saved_cursor_end_(screen.adapter_.cursor_end()) {
  saved_.reserve(static_cast<std::size_t>(r.rows * r.cols));
  // The cells must be saved before the fill below overwrites them.
  for (int y = r.row; y < r.row + r.rows; ++y)
    for (int x = r.col; x < r.col + r.cols; ++x) saved_.push_back(screen.cell(y, x));
  screen.windows_.push_back(this);
  // Must come before blank(), which fills with the current attribute.
  screen.attr_ = attr_;
  if (fill) screen.blank(r);
}

// Nested windows must close in the reverse order of opening: each puts back the cells, colours and
// cursor it found, so closing an outer one first would draw over the inner one.
Screen::Window::~Window() {
  auto it = saved_.begin();
  for (int y = rect_.row; y < rect_.row + rect_.rows; ++y)
    for (int x = rect_.col; x < rect_.col + rect_.cols; ++x) screen_.put_cell(y, x, *it++);
  auto& stack = screen_.windows_;
  stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
  screen_.attr_ = saved_attr_;
  // Goes straight to the adapter because the saved position is the adapter's own, counted from 0;
  // Screen::set_cursor() would subtract 1 again.
  screen_.adapter_.set_cursor(saved_cursor_row_, saved_cursor_col_);
  screen_.adapter_.set_cursor_shape(saved_cursor_start_, saved_cursor_end_);
}

}  // namespace runtime
