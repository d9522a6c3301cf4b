// Minimal stand-in for the address browse until the list is built: it opens the browse window with
// its frame and title and waits until Esc or the cancel key leaves it, so that start-up, Ctrl-Break
// and the end procedures can be run and tried around it.
#include <string>

#include "browse/browse.h"
#include "core/globals.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"

void CARDLIST() {
  runtime::Runtime& rt = runtime::rt();
  runtime::Screen& screen = rt.screen();
  runtime::Screen::Window window(screen, {2, 1, 21, 80}, 0x1F);
  std::string top(80, '\xCD'), bottom(80, '\xCD');
  top.front() = '\xC9';
  top.back() = '\xBB';
  bottom.front() = '\xC8';
  bottom.back() = '\xBC';
  screen.show(window.row(1), 1, top);
  screen.show(window.row(21), 1, bottom);
  for (int r = 2; r <= 20; ++r) {
    screen.show(window.row(r), 1, "\xBA");
    screen.show(window.row(r), 80, "\xBA");
  }
  screen.show(window.row(2), 28, "Kestrova");
  screen.show(window.row(11), 25, "The card list is not built yet.");
  screen.show(window.row(12), 25, "Press Esc to leave.");
  screen.hide_cursor();
  for (;;) {
    int k = rt.read_key();
    if (k == runtime::key::kEsc || k == CANCEL_KEY) return;
  }
}
