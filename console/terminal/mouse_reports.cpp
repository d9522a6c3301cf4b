// The curses-report to mouse-driver translation of the terminal console.
#include "console/terminal/mouse_reports.h"

#include <curses.h>

namespace console {

namespace {
struct ButtonMasks {
  mmask_t pressed, released, clicked;
  int driver_button;
};
constexpr ButtonMasks kButtons[] = {
    {BUTTON1_PRESSED, BUTTON1_RELEASED, BUTTON1_CLICKED, 0},
    {BUTTON3_PRESSED, BUTTON3_RELEASED, BUTTON3_CLICKED, 1},
    {BUTTON2_PRESSED, BUTTON2_RELEASED, BUTTON2_CLICKED, 2},
};
}  // namespace

void feed_mouse_report(pc::MouseDriver& mouse, uint64_t state, int row, int col) {
  mouse.move_to_cell(row, col);
  // Beside or below the 80 x 25 screen the pointer stays at its edge, and a press there is no
  // press on the screen's edge cells.
  bool on_screen = row >= 0 && row < pc::TextAdapter::kRows && col >= 0 && col < pc::TextAdapter::kCols;
  for (const ButtonMasks& b : kButtons) {
    // A click (curses builds them only when asked to wait for releases) is a press and a release.
    if (on_screen && (state & (b.pressed | b.clicked))) mouse.press_button(b.driver_button);
    if (state & (b.released | b.clicked)) mouse.release_button(b.driver_button);
  }
}

}  // namespace console
