// UPD_ROLO, the entry form for one card: it opens over the browse with its fields on the detail
// panel's value positions, runs the entry cycle until the card is written or the user leaves, and
// puts the caller's status text, screen context and key aliases back. The outcome reaches the caller
// through ACTION alone: 0 after a write, unchanged otherwise. It never writes the file itself: the
// write step (form_write.cpp) does.
#include "form/update_form.h"

#include "core/address_file.h"
#include "core/globals.h"
#include "form/form_rules.h"
#include "form/form_screen.h"
#include "form/form_state.h"
#include "lowlevel/lowlevel.h"
#include "mouse/mouse.h"
#include "runtime/field_entry.h"
#include "runtime/runtime.h"
#include "screens/screen_steps.h"
#include "screens/screens.h"

namespace {
constexpr int64_t kNoRecord = 0;  // no card has this number: reading it leaves no current card
}

void UPD_ROLO() {
  runtime::Runtime& rt = runtime::rt();
  runtime::Screen& screen = rt.screen();
  runtime::KeyedFile& file = address_file();
  FormState S;
  HelpScope help(form_help());

  enter_screen(S.caller_context, S.own_context, S.SAVED_ALIASES);

  S.record_checksum = CKSUM(LAS.bytes(), static_cast<int16_t>(sizeof(AddressRecord)));
  S.record_copy = LAS;
  S.read_card = LAS;
  if (ACTION == kOpAdd) {
    AddressRecord card = LAS;
    file.get(kNoRecord);
    LAS = card;
  }
  S.holding_message = 0;
  S.caller_status = FORM_STATUS;

  {
    runtime::Screen::Window window(screen, kFormRect, kFormColour, false);
    draw_form(screen, window);
    if (MOUSE_PRESENT == 1) {
      PROC_CONTEXT.MOUSE_LIMITS = {1, 1, 25, 80};
      SETPTRLIMIT(1, 1, 25, 80);
    }
    screen.hide_cursor();
    runtime::FieldEntry entry(rt, window, form_fields(window));

    S.operation = ACTION;
    S.record_number = ACTION == kOpAdd ? 0 : file.pointer();
    S.completing = 0;
    entry.display_all();
    // The key that opened the form is not a key typed in it: the start marker passes it on, and
    // Ctrl-Enter from the browse would otherwise store the card unchanged before it was shown.
    rt.set_keycode(0);
    if (LAST_BUTTON != NO_BUTTON) {
      CKFIELDS();
      LAST_BUTTON = NO_BUTTON;
      CLEARBTNPRS();
    }

    while (entry_cycle(S, entry, window) == FormNext::kCycle) {
    }
  }

  FORM_STATUS = S.caller_status;
  leave_screen(S.caller_context, S.SAVED_ALIASES);
}
