// Where the pointer may go, and showing it for a wait for input.
#include "screens/input_pointer.h"

#include "core/globals.h"
#include "mouse/mouse.h"

void confine_pointer_to_screen() {
  if (MOUSE_PRESENT == 1) SETPTRLIMIT(1, 1, 25, 80);
}

bool show_pointer_for_input() {
  bool shown = MOUSE_PRESENT == 1 && PROC_CONTEXT.MOUSE_ACTIVE == 1;
  if (shown) {
    LAST_BUTTON = NO_BUTTON;
    SHOWMSEPTR();
  }
  return shown;
}
