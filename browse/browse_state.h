// The variables of one run of the address browse: the page buffer that holds the visible part of the
// list, the highlight, the page flags and corner cells the list operations share, and the locator and
// action state of the input loop. CARDLIST owns one BrowseState for the length of its run, so a
// browse opened over the form never disturbs the one beneath it. The state never holds a file
// position: every move positions the file afresh from the page's own entries.
#pragma once
#include <array>
#include <cassert>
#include <cstdint>

#include "core/address_record.h"
#include "core/globals.h"
#include "runtime/memory_table.h"
#include "runtime/text.h"

inline constexpr int PAGE_SIZE = 11;  // list rows, and the most entries the page buffer holds
inline constexpr int kListWidth = 17; // cells of the list area on one row: blank, 15-character name, blank

// One entry of the page buffer: the card on one list row.
struct PageEntry {
  int64_t PAGE_PTR = 0;                  // record number of the card
  runtime::FixedString<15> PAGE_NAME;    // its last name when the entry was made
};

// A screen cell as the browse keeps it: character and colours.
struct SavedCell {
  uint8_t ch = ' ';
  int fg = 15;  // 0-15, 16-31 with blink
  int bg = 1;
};

struct BrowseState {
  // The list.
  runtime::MemoryTable<PageEntry> BROWSE_PAGE;
  int16_t CUR_ROW = 1;      // highlighted list row
  int16_t SAVED_ROW = 1;    // CUR_ROW when the last wait began
  int16_t LIST_ROW = 0;     // screen row of list row 1
  int16_t LIST_COL = 0;     // screen column of the list field
  int64_t LOCATE_PTR = 0;   // card the next LOCATE_ROW highlights; 0 = none
  int64_t FIRST_PTR = 0;    // first card in key order; 0 = none yet
  int64_t LAST_PTR = 0;     // last card in key order; 0 = none yet
  uint8_t PAGE_AT_START = 0;   // nothing lies above the page
  uint8_t PAGE_AT_END = 0;     // nothing is known to follow the page
  uint8_t TOP_REACHED = 0;     // upward moves do nothing
  uint8_t BOTTOM_REACHED = 0;  // downward moves do nothing
  uint8_t GOT_CARD = 0;        // the last one-card read added an entry
  int16_t HIGHLIGHT_FG = 0, HIGHLIGHT_BG = 0;
  // Top left, bottom left, top right, bottom right of the list area's outer columns, as at opening.
  std::array<SavedCell, 4> corner_cells{};
  // The cells under the highlight bar while it is shown.
  std::array<SavedCell, kListWidth> highlight_cells{};
  int16_t highlight_row = 0;   // screen row of the bar; 0 while no bar is shown

  // The locator.
  runtime::FixedString<15> FIND_TEXT;
  int16_t FIND_LEN = 0;

  // Actions, context and exit.
  uint8_t ENTRY_ACTION = 0;
  uint8_t ADD_RETURN_ACTION = 0;
  ProcContext SAVED_CONTEXT, BROWSE_CONTEXT;
  std::array<char, 20> SAVED_ALIASES{};  // the alias save area: zero while it holds no copy
  AddressRecord SAVED_CARD;
  uint8_t RESTART = 0;
  uint8_t HOTKEY_DONE = 0;
  uint8_t PLUS_ADD = 0, REPEAT_ADD = 0;
};

// Checks the page buffer when a list operation ends, however it ends (in builds with assertions):
// never more entries than the list has rows, each entry the record number of a card, and the
// highlight within the list's rows (0 while it is on none; the input loop puts it on an entry before
// each wait).
class PageCheck {
 public:
  explicit PageCheck(const BrowseState& b) : b_(b) {}
  ~PageCheck() {
    assert(b_.BROWSE_PAGE.count() <= PAGE_SIZE);
    assert(b_.CUR_ROW >= 0 && b_.CUR_ROW <= PAGE_SIZE);
    for (int i = 1; i <= b_.BROWSE_PAGE.count(); ++i) assert(b_.BROWSE_PAGE.get(i)->PAGE_PTR > 0);
  }
  PageCheck(const PageCheck&) = delete;
  PageCheck& operator=(const PageCheck&) = delete;

 private:
  const BrowseState& b_;
};
