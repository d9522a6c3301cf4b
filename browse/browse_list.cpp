// The browse's list: an 11-entry page buffer over the key order of the address file, kept in step
// with the 11 x 17 list area on the screen. Moving one line reads one card and scrolls the area;
// a page move reads at most 11 cards. No file position is carried from one move to the next: each
// positions by the (last name, record number) of the page's own first or last entry, so cards with
// equal last names are crossed without skipping or repeating one.
#include "browse/browse_list.h"

#include <algorithm>
#include <string>

#include "browse/browse_screen.h"
#include "core/address_file.h"
#include "core/globals.h"
#include "runtime/runtime.h"

namespace {

constexpr char kArrowUp = '\x18', kArrowDown = '\x19';

runtime::KeyedFile& file() { return address_file(); }
runtime::Screen& screen() { return runtime::rt().screen(); }
bool read_failed() { return runtime::rt().error_code() != 0; }

runtime::Rect list_area(const BrowseState& B) { return {B.LIST_ROW, B.LIST_COL, PAGE_SIZE, kListWidth}; }
int entries(const BrowseState& B) { return B.BROWSE_PAGE.count(); }

SavedCell save_cell(int row, int col) {
  auto c = screen().cell(row, col);
  return {c.ch, (c.attr & 0x0F) | ((c.attr & 0x80) ? 16 : 0), (c.attr >> 4) & 7};
}
void put_saved_cell(int row, int col, const SavedCell& c) {
  screen().put_cell(row, col, {c.ch, runtime::Screen::make_attribute(c.fg, c.bg)});
}

// List row i (1-11) shows the name between the two blank cells of the highlight.
void show_row(const BrowseState& B, int i, std::string_view name) {
  std::string text(kListWidth, ' ');
  text.replace(1, std::min<std::size_t>(name.size(), 15), name.substr(0, 15));
  screen().show(B.LIST_ROW + i - 1, B.LIST_COL, text);
}
void show_entry(const BrowseState& B, int i) {
  if (auto e = B.BROWSE_PAGE.get(i)) show_row(B, i, e->PAGE_NAME.view());
}

// Positions the file just before (-1), at (0) or just after (+1) a page entry. A record number lies
// in 1 .. runtime::kLastRecordNumber, so one either side of it never overflows.
void position_by(const PageEntry& e, int offset) {
  LAS.LAST = e.PAGE_NAME.view();
  file().set_key(e.PAGE_PTR + offset);
}
void position_by_entry(const BrowseState& B, int i, int offset) {
  if (auto e = B.BROWSE_PAGE.get(i))
    position_by(*e, offset);
  else
    file().set_start();
}

}  // namespace

void prepare_list(BrowseState& B, const runtime::Screen::Window& window) {
  const runtime::FieldPos& list = window.fields.at(kFieldList - 1);
  B.LIST_ROW = static_cast<int16_t>(list.row);
  B.LIST_COL = static_cast<int16_t>(list.col);
  SavedCell under = save_cell(B.LIST_ROW, B.LIST_COL);
  B.HIGHLIGHT_FG = static_cast<int16_t>(under.bg);
  B.HIGHLIGHT_BG = static_cast<int16_t>(under.fg & 7);
  int bottom = B.LIST_ROW + PAGE_SIZE - 1, left = B.LIST_COL - 1, right = B.LIST_COL + kListWidth;
  B.corner_cells = {save_cell(B.LIST_ROW, left), save_cell(bottom, left), save_cell(B.LIST_ROW, right),
                    save_cell(bottom, right)};
  clear_page_flags(B);
  B.CUR_ROW = 1;
}

void clear_page_flags(BrowseState& B) {
  B.PAGE_AT_START = 0;
  B.PAGE_AT_END = 0;
  B.TOP_REACHED = 0;
  B.BOTTOM_REACHED = 0;
}

void NEXT_INTO_PAGE(BrowseState& B) {
  PageCheck check(B);
  B.GOT_CARD = 0;
  if (file().eof()) return;
  file().next();
  if (read_failed()) {  // the cards after the position vanished since the test: nothing follows
    B.PAGE_AT_END = 1;
    return;
  }
  B.PAGE_AT_END = file().eof() ? 1 : 0;
  B.GOT_CARD = 1;
  B.BROWSE_PAGE.add({file().pointer(), LAS.LAST});
  if (entries(B) > PAGE_SIZE) B.BROWSE_PAGE.remove(1);
}

void PREV_INTO_PAGE(BrowseState& B) {
  PageCheck check(B);
  B.GOT_CARD = 0;
  if (file().bof()) return;
  file().previous();
  if (read_failed()) {
    B.PAGE_AT_START = 1;
    return;
  }
  B.PAGE_AT_START = file().bof() ? 1 : 0;
  B.GOT_CARD = 1;
  B.BROWSE_PAGE.insert(1, {file().pointer(), LAS.LAST});
  if (entries(B) > PAGE_SIZE) B.BROWSE_PAGE.remove(PAGE_SIZE + 1);
}

void LOCATE_ROW(BrowseState& B) {
  PageCheck check(B);
  int16_t row = B.CUR_ROW;
  for (int i = 1; i <= PAGE_SIZE; ++i) {
    auto e = B.BROWSE_PAGE.get(i);
    if (!e) {
      show_row(B, i, "");
      continue;
    }
    show_row(B, i, e->PAGE_NAME.view());
    if (e->PAGE_PTR == B.LOCATE_PTR) row = static_cast<int16_t>(i);
  }
  B.CUR_ROW = row;
  B.LOCATE_PTR = 0;
  file().clear_blank();
}

void FIRST_PAGE(BrowseState& B) {
  PageCheck check(B);
  screen().blank(list_area(B));
  B.BROWSE_PAGE.free();
  file().clear_low();
  file().set_start();
  B.CUR_ROW = 1;
  for (int n = 0; n < PAGE_SIZE; ++n) {
    NEXT_INTO_PAGE(B);
    if (B.GOT_CARD == 0) {
      LAST_PAGE(B);
      break;
    }
  }
  B.CUR_ROW = 1;
  LOCATE_ROW(B);
}

void LAST_PAGE(BrowseState& B) {
  PageCheck check(B);
  screen().blank(list_area(B));
  B.BROWSE_PAGE.free();
  file().clear_high();
  file().set_start();
  for (int n = 0; n < PAGE_SIZE; ++n) {
    PREV_INTO_PAGE(B);
    if (B.GOT_CARD == 0) break;
  }
  B.CUR_ROW = static_cast<int16_t>(entries(B));
  LOCATE_ROW(B);
}

void FILL_FORWARD(BrowseState& B) {
  PageCheck check(B);
  B.BOTTOM_REACHED = 1;
  B.PAGE_AT_END = 0;
  for (int n = 0; n < PAGE_SIZE; ++n) {
    NEXT_INTO_PAGE(B);
    if (B.GOT_CARD == 0) {
      B.PAGE_AT_END = 1;
      // A fill that finds nothing at all for an empty page shows the end of the file instead.
      if (entries(B) == 0) {
        LAST_PAGE(B);
        return;
      }
      break;
    }
    B.BOTTOM_REACHED = 0;
  }
  LOCATE_ROW(B);
}

void FILL_BACKWARD(BrowseState& B) {
  PageCheck check(B);
  B.PAGE_AT_START = 0;
  B.TOP_REACHED = 1;
  for (int n = 0; n < PAGE_SIZE; ++n) {
    PREV_INTO_PAGE(B);
    if (B.GOT_CARD == 0) {
      B.PAGE_AT_START = 1;
      break;
    }
    B.TOP_REACHED = 0;
  }
  LOCATE_ROW(B);
}

void RELOAD_FROM_TOP(BrowseState& B) {
  PageCheck check(B);
  position_by_entry(B, 1, 0);
  B.BROWSE_PAGE.free();
  FILL_FORWARD(B);
}

void RELOAD_AT_CARD(BrowseState& B) {
  PageCheck check(B);
  file().set_key(B.LOCATE_PTR);
  if (B.LOCATE_PTR == 0) {
    file().next();
    B.LOCATE_PTR = file().pointer();
    file().skip_back();
  }
  B.BROWSE_PAGE.free();
  FILL_FORWARD(B);
}

void LINE_DOWN(BrowseState& B) {
  PageCheck check(B);
  B.TOP_REACHED = 0;
  if (B.CUR_ROW == PAGE_SIZE) {
    B.PAGE_AT_START = 0;
    if (B.BOTTOM_REACHED != 0) return;
    position_by_entry(B, PAGE_SIZE, +1);
    NEXT_INTO_PAGE(B);
    if (B.GOT_CARD == 1) {
      screen().scroll(list_area(B), 1);
      show_entry(B, PAGE_SIZE);
    } else {
      B.BOTTOM_REACHED = 1;
      B.PAGE_AT_END = 1;
    }
  } else if (B.CUR_ROW == entries(B)) {  // the last row of a short page: wrap to the top
    B.TOP_REACHED = 1;
    B.PAGE_AT_START = 1;
    B.BOTTOM_REACHED = 0;
    B.PAGE_AT_END = 1;
    B.CUR_ROW = 1;
  } else {
    ++B.CUR_ROW;
  }
}

void LINE_UP(BrowseState& B) {
  PageCheck check(B);
  B.BOTTOM_REACHED = 0;
  if (B.CUR_ROW != 1) {
    B.TOP_REACHED = 0;
    --B.CUR_ROW;
    return;
  }
  if (B.TOP_REACHED != 0) return;
  position_by_entry(B, 1, -1);
  PREV_INTO_PAGE(B);
  if (B.GOT_CARD == 1) {
    screen().scroll(list_area(B), -1);
    show_entry(B, 1);
    B.PAGE_AT_END = 0;
  } else {
    B.PAGE_AT_START = 1;
    B.TOP_REACHED = 1;
    if (entries(B) < PAGE_SIZE) B.PAGE_AT_END = 1;
  }
}

void PAGE_DOWN(BrowseState& B) {
  PageCheck check(B);
  B.PAGE_AT_START = 0;
  B.TOP_REACHED = 0;
  if (B.BOTTOM_REACHED != 0) return;
  if (B.PAGE_AT_END == 1) {
    B.BOTTOM_REACHED = 1;
    B.CUR_ROW = static_cast<int16_t>(entries(B));
    return;
  }
  position_by_entry(B, entries(B), +1);
  FILL_FORWARD(B);
  if (B.BOTTOM_REACHED == 1) B.CUR_ROW = static_cast<int16_t>(entries(B));
}

void PAGE_UP(BrowseState& B) {
  PageCheck check(B);
  B.PAGE_AT_END = 0;
  B.BOTTOM_REACHED = 0;
  if (B.TOP_REACHED != 0) return;
  if (B.PAGE_AT_START == 1) {
    B.TOP_REACHED = 1;
    B.CUR_ROW = 1;
    return;
  }
  position_by_entry(B, 1, -1);
  FILL_BACKWARD(B);
  if (B.TOP_REACHED == 1) B.CUR_ROW = 1;
}

void FIND_ENDS(BrowseState& B) {
  file().clear_high();
  file().set_start();
  if (!file().bof()) {
    file().previous();
    if (!read_failed()) B.LAST_PTR = file().pointer();
  }
  file().clear_low();
  file().set_start();
  if (!file().eof()) {
    file().next();
    if (!read_failed()) B.FIRST_PTR = file().pointer();
  }
  SHOW_ARROWS(B);
}

void SHOW_ARROWS(BrowseState& B) {
  SavedCell top = B.corner_cells[0], bottom = B.corner_cells[1];
  if (entries(B) == PAGE_SIZE) {
    if (B.FIRST_PTR != 0 && B.BROWSE_PAGE.get(1)->PAGE_PTR != B.FIRST_PTR) top.ch = kArrowUp;
    if (B.LAST_PTR != 0 && B.BROWSE_PAGE.get(PAGE_SIZE)->PAGE_PTR != B.LAST_PTR) bottom.ch = kArrowDown;
  }
  // Only the left corners are drawn: the column on the right belongs to the scroll bar.
  put_saved_cell(B.LIST_ROW, B.LIST_COL - 1, top);
  put_saved_cell(B.LIST_ROW + PAGE_SIZE - 1, B.LIST_COL - 1, bottom);
}

void SHOW_DETAIL(BrowseState& B, const runtime::Screen::Window& window) {
  if (auto e = B.BROWSE_PAGE.get(B.CUR_ROW)) {
    AddressRecord shown = LAS;
    file().get(e->PAGE_PTR);
    if (read_failed()) LAS = shown;  // the card vanished: the panel keeps what the buffer held
  }
  show_card(screen(), window, LAS);
}

void SHOW_HIGHLIGHT(BrowseState& B) {
  B.CUR_ROW = static_cast<int16_t>(std::clamp<int>(B.CUR_ROW, 1, std::max(1, entries(B))));
  B.highlight_row = static_cast<int16_t>(B.LIST_ROW + B.CUR_ROW - 1);
  for (int i = 0; i < kListWidth; ++i) B.highlight_cells[static_cast<std::size_t>(i)] = save_cell(B.highlight_row, B.LIST_COL + i);
  screen().paint({B.highlight_row, B.LIST_COL, 1, kListWidth}, B.HIGHLIGHT_FG, B.HIGHLIGHT_BG);
}

void REMOVE_HIGHLIGHT(BrowseState& B) {
  if (B.highlight_row == 0) return;
  for (int i = 0; i < kListWidth; ++i)
    put_saved_cell(B.highlight_row, B.LIST_COL + i, B.highlight_cells[static_cast<std::size_t>(i)]);
  B.highlight_row = 0;
}
