// The steps of entering and leaving a screen.
#include "screens/screen_steps.h"

#include "lowlevel/lowlevel.h"
#include "screens/input_pointer.h"

// Entry fills `caller` and `saved_aliases` and exit reads both back, so nested screens each need
// their own pair.
void enter_screen(ProcContext& caller, ProcContext& own, std::span<char> saved_aliases) {
  caller = PROC_CONTEXT;
  PROC_CONTEXT.MOUSE_ACTIVE = 1;
  own = PROC_CONTEXT;
  RIGHT_CLICKED = 0;
  REDO_ENTRY = 0;
  SAVE_ALIAS(saved_aliases);
}

void leave_screen(const ProcContext& caller, std::span<char> saved_aliases) {
  // Drops whatever the screen changed in PROC_CONTEXT, MOUSE_ACTIVE included; `own` is not
  // consulted.
  PROC_CONTEXT = caller;
  confine_pointer_to_screen();
  REST_ALIAS(saved_aliases);
}
