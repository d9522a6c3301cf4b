// The end procedures: every end of the program runs the one registered last as a fresh main procedure.
// CKBREAK is registered first thing at start-up and chains to PROGEXIT, which the browse registers on
// its way out and WARNFS restarts directly; PROGEXIT hides the mouse pointer after a stop.
#include "core/globals.h"
#include "mouse/mouse.h"
#include "runtime/runtime.h"
#include "screens/screens.h"

void CKBREAK() {
  BREAK_STOP = 1;
  runtime::rt().on_end(PROGEXIT);
}

void PROGEXIT() {
  if (MOUSE_PRESENT == 1 && BREAK_STOP == 1) HIDEMSEPTR();
}
