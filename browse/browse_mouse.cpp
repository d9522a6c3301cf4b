// The browse's mouse handling after a wait that a mouse press ended. Every query asks for the left
// button: a middle click only redraws, and a right click arrives as the cancel key. The waits for a
// second press and before the held-button repeat sleep until input arrives or their time is up.
#include "browse/browse_mouse.h"

#include "browse/browse_list.h"
#include "core/globals.h"
#include "mouse/mouse.h"
#include "runtime/clock.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"
#include "screenkit/screenkit.h"
#include "screens/screens.h"

namespace {

constexpr int16_t kBarOffset = kListWidth;      // the bar's column right of the list area
constexpr int16_t kBarForeground = 15, kBarBackground = 1;
// Up triangle, shade, diamond, shade, down triangle.
constexpr std::string_view kBarCharacters = "\x1E\xB1\x04\xB1\x1F";
constexpr int kBarRepeatDelay = 25;  // hundredths before a held button repeats
// While the button is held, each turn waits at most this long for the release (hundredths), so the
// list keeps moving steadily and a release is seen at once.
constexpr int kRepeatTurn = 5;

int16_t bar_column(const BrowseState& B) { return static_cast<int16_t>(B.LIST_COL + kBarOffset); }

void poll_bar(const BrowseState& B) { POLLBAR(B.LIST_ROW, PAGE_SIZE, bar_column(B), LEFT_BUTTON); }

enum class BarMove { kNone, kMoved, kAtEnd };

// Acts on the key the bar poll left: one line or page up or down, unless the list is already at that
// end, when the key is left for the loop to dispatch as if typed.
BarMove move_by_bar(BrowseState& B) {
  using namespace runtime::key;
  switch (runtime::rt().keycode()) {
    case kUp:
      if (B.TOP_REACHED == 1) return BarMove::kAtEnd;
      LINE_UP(B);
      return BarMove::kMoved;
    case kDown:
      if (B.BOTTOM_REACHED == 1) return BarMove::kAtEnd;
      LINE_DOWN(B);
      return BarMove::kMoved;
    case kPgUp:
      if (B.TOP_REACHED == 1) return BarMove::kAtEnd;
      PAGE_UP(B);
      return BarMove::kMoved;
    case kPgDn:
      if (B.BOTTOM_REACHED == 1) return BarMove::kAtEnd;
      PAGE_DOWN(B);
      return BarMove::kMoved;
    default:
      return BarMove::kNone;
  }
}

// After a click on a list row: a further press within DOUBLE_CLICK_TIME makes it a double click,
// which leaves Enter.
void wait_for_second_press() {
  runtime::Runtime& rt = runtime::rt();
  runtime::Deadline window(rt.clock(), DOUBLE_CLICK_TIME);
  for (;;) {
    if (FFBTNPRS(LEFT_BUTTON) == 1) {
      SETKEYCODE(static_cast<int16_t>(runtime::key::kEnter));
      return;
    }
    if (window.passed(rt.clock())) return;
    rt.wait_for_input(window.remaining(rt.clock()));
  }
}

}  // namespace

void draw_scroll_bar(const BrowseState& B) {
  DRAWBAR(B.LIST_ROW, PAGE_SIZE, bar_column(B), kBarForeground, kBarBackground, kBarCharacters);
}

void browse_mouse(BrowseState& B) {
  if (MOUSE_PRESENT != 1) return;
  runtime::Runtime& rt = runtime::rt();

  if (FFBTNPRSIN(B.LIST_ROW, B.LIST_COL, PAGE_SIZE, kListWidth, LEFT_BUTTON) == 1) {
    B.CUR_ROW = static_cast<int16_t>(FLBTNPRSROW(LEFT_BUTTON) - B.LIST_ROW + 1);
    int entries = B.BROWSE_PAGE.count();
    if (B.CUR_ROW > entries) {
      B.CUR_ROW = static_cast<int16_t>(entries);
      return;
    }
    wait_for_second_press();
    return;
  }

  uint8_t bar_active = 0;
  poll_bar(B);
  switch (move_by_bar(B)) {
    case BarMove::kAtEnd: return;
    case BarMove::kMoved: bar_active = 1; break;
    case BarMove::kNone: break;
  }

  rt.pause(kBarRepeatDelay);
  while (FFBTNDOWN(LEFT_BUTTON) == 1) {
    poll_bar(B);
    if (move_by_bar(B) == BarMove::kAtEnd) return;
    rt.wait_for_input(kRepeatTurn);
  }

  if (bar_active == 1) {
    SETKEYCODE(0);
    return;
  }
  RIGHT_CLICKED = 0;
  CKFIELDS();
  GETICONS("T");
}
