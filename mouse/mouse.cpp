// The MOUSE module over the emulated mouse driver (int 33h) and the video BIOS of the text adapter.
// Its own state is the presence flag, the pointer-shown flag, the pointer character, one press record
// per button, the copy of the press queried last and the pointer position read last.
#include "mouse/mouse.h"

#include <array>

#include "runtime/runtime.h"

namespace {

struct PressRecord {
  uint8_t flag = 0, row = 0, col = 0;
};

struct MouseModule {
  int16_t present = 0;
  uint8_t shown = 0;
  uint8_t pointer_char = 7;
  std::array<PressRecord, 3> records{};
  PressRecord current{};
  uint8_t pointer_row = 0, pointer_col = 0;
};
MouseModule M;

constexpr int kUnits = pc::MouseDriver::kUnitsPerCell;
// The arrow glyph: rows 0-4 blank, tip in row 5, tail ending in row 14.
constexpr std::array<uint8_t, 16> kArrowGlyph = {0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x30, 0x38,
                                                 0x3C, 0x3E, 0x3F, 0x3F, 0x3C, 0x36, 0x06, 0x00};
constexpr uint8_t kArrowCode = 0x91;

pc::MouseDriver& driver() { return runtime::rt().machine().mouse; }
pc::TextAdapter& video() { return runtime::rt().machine().video; }

uint8_t to_cell(int units) { return static_cast<uint8_t>(units / kUnits + 1); }
int to_units(int cell) { return (cell - 1) * kUnits; }

// Button 1 and 2 keep their own records; every other number is the middle button's.
int record_index(int16_t button) { return button == 1 ? 0 : button == 2 ? 1 : 2; }

void press_query(int16_t button) {
  if (button == 0) return;
  pc::MouseDriver::Presses p = driver().presses(button - 1);
  PressRecord& r = M.records[record_index(button)];
  r.flag = 0;
  if (p.count % 2 == 1) {
    r.flag = 1;
    r.row = to_cell(p.y);
    r.col = to_cell(p.x);
  }
  M.current = r;
}

void position_query() {
  if (!driver().installed()) {
    M.pointer_row = M.pointer_col = 0;
    return;
  }
  pc::MouseDriver::Position p = driver().position();
  M.pointer_row = to_cell(p.y);
  M.pointer_col = to_cell(p.x);
}

// The video BIOS cursor, saved on entry and put back when the scope ends.
class SavedCursor {
 public:
  SavedCursor()
      : row_(video().cursor_row()), col_(video().cursor_col()), start_(video().cursor_start()), end_(video().cursor_end()) {}
  ~SavedCursor() {
    video().set_cursor(row_, col_);
    video().set_cursor_shape(start_, end_);
  }
  SavedCursor(const SavedCursor&) = delete;
  SavedCursor& operator=(const SavedCursor&) = delete;

 private:
  int row_, col_;
  uint8_t start_, end_;
};

// Whether a cell can belong to a button's text: the run's background and no shade, box-drawing or
// block character, nor one of ; < = >.
bool belongs(pc::Cell cell, uint8_t background) {
  if ((cell.attr & 0xF0) != background) return false;
  if (cell.ch >= 0x3B && cell.ch <= 0x3E) return false;
  return cell.ch < 0xB1 || cell.ch > 0xDF;
}

uint8_t upper(uint8_t ch) { return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch; }

// Counts the foreground colours of a run: the first (A) and the second distinct one (B), with their
// numbers of cells and first characters; a third distinct colour means the run has no hot key.
class ColourCount {
 public:
  void count(pc::Cell cell) {
    int fg = cell.attr & 0x0F;
    for (Colour& c : colours_) {
      if (c.cells == 0) {
        c = {fg, 1, upper(cell.ch)};
        return;
      }
      if (c.fg == fg) {
        ++c.cells;
        return;
      }
    }
    third_colour_ = true;
  }
  void restart() { colours_ = {}; }
  // The key of the hot letter or digit, 0 when there is none: the character of colour A when A is
  // met once, replaced by that of colour B when B is met once.
  int hot_key() const {
    if (third_colour_) return 0;
    uint8_t hot = 0;
    for (const Colour& c : colours_)
      if (c.cells == 1) hot = c.first;
    if (hot >= '0' && hot <= '9') return 0x430 + (hot - '0');
    if (hot >= 'A' && hot <= 'Z') return 0x441 + (hot - 'A');
    return 0;
  }

 private:
  struct Colour {
    int fg = 0, cells = 0;
    uint8_t first = 0;
  };
  std::array<Colour, 2> colours_{};
  bool third_colour_ = false;
};

}  // namespace

void reset_mouse_services() { M = MouseModule{}; }

void INITMSE() {
  M.records = {};
  M.shown = 0;
  if (driver().reset() != 0) M.present = 1;
}

uint8_t FFMSEPRESENT() { return static_cast<uint8_t>(M.present); }

void ZEPCURSOR() {
  M.pointer_char = 7;
  pc::TextAdapter& v = video();
  int height = 0;
  uint8_t display = v.display_combination();
  if (display == 7 || display == 8) height = 16;
  else if (v.ega_memory_code() != 0x10) height = 14;
  if (height > 0) {
    M.pointer_char = kArrowCode;
    std::array<uint8_t, 16> rows{};
    for (int i = 0; i < height; ++i) rows[static_cast<std::size_t>(i)] = kArrowGlyph[static_cast<std::size_t>(i)];
    v.load_glyph(kArrowCode, rows);
  }
  driver().set_text_pointer(0xF000, static_cast<uint16_t>(0x0F00 + M.pointer_char));
}

void POSMSEPTR(int16_t row, int16_t col) { driver().set_position(to_units(col), to_units(row)); }

void SHOWMSEPTR() {
  if (M.shown == 1) return;
  driver().show();
  M.shown = 1;
}

void HIDEMSEPTR() {
  if (M.shown == 0) return;
  driver().hide();
  M.shown = 0;
}

void CLEARBTNPRS() { M.records = {}; }

void SETPTRLIMIT(int16_t top, int16_t left, int16_t height, int16_t width) {
  driver().set_vertical_range(to_units(top), (top + height - 2) * kUnits);
  driver().set_horizontal_range(to_units(left), (left + width - 2) * kUnits);
}

uint8_t FFBTNPRS(int16_t button) {
  press_query(button);
  return M.current.flag;
}

uint8_t FFBTNDOWN(int16_t button) {
  uint16_t bit = button == 1 ? 1 : button == 2 ? 2 : 4;
  return (driver().position().buttons & bit) != 0 ? 1 : 0;
}

uint8_t FFBTNPRSIN(int16_t row, int16_t col, int16_t height, int16_t width, int16_t button) {
  press_query(button);
  // The remembered position in the driver's byte arithmetic: a rectangle reaching past 255 wraps.
  auto r = static_cast<uint8_t>(row), c = static_cast<uint8_t>(col);
  auto last_row = static_cast<uint8_t>(row + height - 1), last_col = static_cast<uint8_t>(col + width - 1);
  const PressRecord& p = M.current;
  if (p.col == 0 || height == 0 || width == 0) return 0;
  return r <= p.row && p.row <= last_row && c <= p.col && p.col <= last_col ? 1 : 0;
}

int16_t FLBTNPRSROW(int16_t button) {
  press_query(button);
  return M.current.row;
}

int16_t FLBTNPRSCOL(int16_t button) {
  press_query(button);
  return M.current.col;
}

int16_t FLMSEPTRROW() {
  position_query();
  return M.pointer_row;
}

int16_t FLMSEPTRCOL() {
  position_query();
  return M.pointer_col;
}

void SETKEYCODE(int16_t code) { runtime::rt().set_keycode(code); }

void POLLBAR(int16_t row, int16_t length, int16_t col, int16_t button) {
  press_query(button);
  const PressRecord& p = M.current;
  if (length <= 1 || p.col == 0 || p.row < row || p.row > row + length - 1 || p.col != col) return;
  int position = (row + length - 1) - p.row + 1;  // 1 is the bottom cell, length the top one
  if (position == 1) SETKEYCODE(0x10D);                    // Down
  else if (position == length) SETKEYCODE(0x106);          // Up
  else if (position <= length / 2) SETKEYCODE(0x10E);      // PgDn
  else if (position > length / 2 + 1) SETKEYCODE(0x107);   // PgUp
}

void DRAWBAR(int16_t row, int16_t length, int16_t col, int16_t fg, int16_t bg, std::string_view chars) {
  pc::TextAdapter& v = video();
  SavedCursor saved;
  v.set_cursor_shape(1, 0);
  auto part = [&chars](std::size_t i) { return i < chars.size() ? static_cast<uint8_t>(chars[i]) : uint8_t{' '}; };
  std::string picture;
  if (length == 1) {
    picture = std::string(1, static_cast<char>(part(2)));
  } else if (length == 2) {
    picture = {static_cast<char>(part(0)), static_cast<char>(part(4))};
  } else if (length >= 3) {
    int fill = (length - 3) / 2;
    picture += static_cast<char>(part(0));
    picture += std::string(static_cast<std::size_t>(fill), static_cast<char>(part(1)));
    picture += static_cast<char>(part(2));
    picture += std::string(static_cast<std::size_t>(fill + (length - 3) % 2), static_cast<char>(part(3)));
    picture += static_cast<char>(part(4));
  }
  // Colour values outside their ranges (negative ones included) keep what the cell has.
  auto fg_value = static_cast<uint16_t>(fg), bg_value = static_cast<uint16_t>(bg);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    int r = row - 1 + static_cast<int>(i), c = col - 1;
    v.set_cursor(r, c);
    uint8_t present = v.cell(r, c).attr;
    int background = bg_value <= 7 ? bg_value : (present >> 4) & 7;
    int foreground = fg_value <= 15 ? fg_value : fg_value <= 31 ? fg_value - 16 : present & 0x0F;
    int blink = fg_value >= 16 && fg_value <= 31 ? 0x80 : 0;
    v.set_cell(r, c, {static_cast<uint8_t>(picture[i]), static_cast<uint8_t>(blink | background << 4 | foreground)});
  }
}

std::string FSBTNPRSICON(int16_t button) {
  pc::TextAdapter& v = video();
  SavedCursor saved;
  v.set_cursor_shape(7, 0);
  press_query(button);
  int row = M.current.row, clicked = M.current.col;
  if (row == 0 || clicked == 0) return {};
  constexpr int kLastCol = pc::TextAdapter::kCols;
  // Reads a cell through the video BIOS: cursor there, then read character and attribute.
  auto read = [&v, row](int col) {
    v.set_cursor(row - 1, col - 1);
    return v.cell(row - 1, col - 1);
  };
  pc::Cell first = read(clicked);
  auto background = static_cast<uint8_t>(first.attr & 0xF0);
  ColourCount colours;
  if (!belongs(first, background)) return {};
  colours.count(first);

  int col = clicked;
  while (col > 1) {
    --col;
    if (col == 1) break;
    pc::Cell cell = read(col);
    if (!belongs(cell, background) || cell.ch == 0xAF || cell.ch == ':' || cell.ch == '?') break;
    colours.count(cell);
  }
  int start = col + 1;
  while (start <= kLastCol && read(start).ch == ' ') ++start;
  if (start > kLastCol) return {};

  colours.restart();
  std::string text;
  for (int c = start; c <= kLastCol && text.size() < 78; ++c) {
    pc::Cell cell = read(c);
    if (!belongs(cell, background)) break;
    colours.count(cell);
    text += static_cast<char>(upper(cell.ch));
  }
  if (int key = colours.hot_key(); key != 0) SETKEYCODE(static_cast<int16_t>(key));
  return text;
}
