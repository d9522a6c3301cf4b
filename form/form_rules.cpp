// The entry cycle of the update form. Each cycle prepares the alerted keys, the context and the
// mouse, enters one field, copies its text into the record buffer (except after Esc, which may yet
// undo the typing), and applies the rules in their fixed order; the first rule that ends the cycle
// starts the next one.
#include "form/form_rules.h"

#include "core/globals.h"
#include "form/form_screen.h"
#include "form/update_form.h"
#include "mouse/mouse.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"
#include "screenkit/screenkit.h"
#include "screens/input_pointer.h"
#include "screens/screens.h"

namespace {

namespace key = runtime::key;
constexpr uint8_t kAcceptFieldEntry = 1;
constexpr uint8_t kForward = 0, kBackingUp = 1, kPassing = 2;

// The key code the last field entry ended with.
int key_code() { return runtime::rt().keycode(); }

void copy_every_field(runtime::FieldEntry& entry) {
  for (int n = 1; n <= entry.count(); ++n) entry.copy_back(n);
}

// Alerted keys that no rule took: 277-282, 288-603 and 605-9999.
bool unclaimed_alert(int k) { return (k >= 277 && k <= 282) || (k >= 288 && k <= 603) || (k >= 605 && k <= 9999); }

// The pointer, when it lies on the field about to be entered, moves to just left of it so that it
// does not hide the text.
void pointer_off_field(const runtime::FieldEntry& entry) {
  runtime::rt().alias(CLICK_KEY, CLICK_KEY);
  const runtime::FieldPos& f = entry.geometry(entry.selected());
  int row = FLMSEPTRROW(), col = FLMSEPTRCOL();
  if (row >= f.row && row <= f.row + FIELD_ROWS && col >= f.col && col <= f.col + f.width)
    POSMSEPTR(static_cast<int16_t>(f.row), static_cast<int16_t>(f.col - 2));
}

// Alt-O and Alt-C: the button procedure runs over the form, which then goes on in the same field
// with ACTION and the card it holds as they were.
void run_button(FormState& S, runtime::FieldEntry& entry, const runtime::Screen::Window& window, int F,
                void (*button)()) {
  S.saved_action = ACTION;
  S.button_ran = 1;
  entry.copy_back(F);
  status_display(S, entry, window);
  AddressRecord card = LAS;
  add_refused = 0;
  button();
  LAS = card;
  if (add_refused == 1) S.holding_message = 1;
  ACTION = S.saved_action;
  entry.select(F);
}

// Rule 14: the end marker. Ordinary entry reaching it starts a completion pass from the first data
// field; the pass reaching it writes.
FormNext end_of_entry(FormState& S, runtime::FieldEntry& entry, const runtime::Screen::Window& window) {
  if (ACTION != kOpDelete) {
    if (key_code() == 0) {
      status_display(S, entry, window);
      entry.select(kFieldEnd);
    }
    if (S.completing == 0) {
      copy_every_field(entry);
      entry.select(kFieldLastName);
      S.completing = 1;
      return FormNext::kCycle;
    }
  }
  if (ENTRY_DIRECTION == kBackingUp) return FormNext::kCycle;
  return write_card(S, entry);
}

FormNext after_entry(FormState& S, runtime::FieldEntry& entry, const runtime::Screen::Window& window, int F) {
  runtime::Runtime& rt = runtime::rt();
  // 1. Direction; Up and Esc select the field before.
  ENTRY_DIRECTION = S.completing == 1 ? kPassing : kForward;
  if (key_code() == key::kUp) {
    entry.copy_back(F);
    ENTRY_DIRECTION = kBackingUp;
    entry.select(F - 1);
  } else if (key_code() == key::kEsc) {
    ENTRY_DIRECTION = kBackingUp;
    entry.select(F - 1);
  }
  // 2. A hook dealt with the input, or the right button cancels.
  if (REDO_ENTRY == 1) return FormNext::kCycle;
  if (RIGHT_CLICKED == 1) return FormNext::kLeave;
  // 3. The buttons.
  if (key_code() == key::alt('o')) run_button(S, entry, window, F, NEWOK);
  else if (key_code() == key::alt('c')) run_button(S, entry, window, F, NEWCAN);
  // 4.
  if (REDO_ENTRY == 1 || S.button_ran == 1) return FormNext::kCycle;
  if (RIGHT_CLICKED == 1) return FormNext::kLeave;
  // 5. Help, then the same field again.
  AFTENT();
  if (key_code() == kHelpShownKey) {
    entry.select(F);
    return FormNext::kCycle;
  }
  // 6. The completion pass: a real key stops it in the field it reached.
  if (S.completing == 1 && F != kFieldEnd) {
    if (key_code() != 0) {
      S.completing = 0;
      entry.select(F);
    }
    if (ENTRY_DIRECTION != kBackingUp) return FormNext::kCycle;
  }
  // 7. Esc while deleting keeps the card.
  if (key_code() == key::kEsc && ACTION == kOpDelete) return FormNext::kLeave;
  // 8. Esc after typing in a data field undoes the typing.
  if (key_code() == key::kEsc && entry.changed() && F >= kFieldLastName && F <= kFieldNotes) {
    entry.display(F);
    entry.select(F);
    return FormNext::kCycle;
  }
  // 9. Backing out of the start marker leaves.
  if (key_code() == key::kEsc || key_code() == key::kUp) {
    if (F == kFieldStart) return FormNext::kLeave;
    entry.select(F - 1);
  }
  // 10.
  if (key_code() == CANCEL_KEY) return FormNext::kLeave;
  // 11. Backing up stays backing up in every mode: at the delete confirmation Up backs into the
  // card, and the end marker it passes on the way must not take it for the go-ahead to delete.
  status_refresh(S);
  ENTRY_DIRECTION = S.completing == 1 ? kPassing : kForward;
  if (key_code() == key::kUp || key_code() == key::kEsc) {
    if (ACTION != kOpDelete) {
      entry.copy_back(F);
      entry.select(F - 1);
    }
    ENTRY_DIRECTION = kBackingUp;
  }
  // 12. Ctrl-Enter: a completion pass from the first data field.
  if (key_code() == ACCEPT_KEY) {
    copy_every_field(entry);
    entry.select(kFieldLastName);
    entry.request_completion();
    S.completing = 1;
    return FormNext::kCycle;
  }
  // 13. The start marker: a delete goes to its confirmation.
  if (F == kFieldStart) {
    if (ACTION == kOpDelete) {
      entry.select(kFieldConfirm);
      entry.display_all();
    }
    return FormNext::kCycle;
  }
  // 14.
  if (F == kFieldEnd) return end_of_entry(S, entry, window);
  // 15. The delete confirmation: Enter or Ctrl-Enter deletes; Up backs into the card.
  if (F == kFieldConfirm) {
    if (key_code() == key::kEnter || key_code() == ACCEPT_KEY || S.completing == 1) {
      S.completing = 1;
      entry.select(kFieldEnd);
    } else if (key_code() != key::kUp) {
      rt.beep();
    }
  }
  // 16. Alerted keys no rule took.
  if (REDO_ENTRY == 1) return FormNext::kCycle;
  if (unclaimed_alert(key_code())) {
    rt.beep();
    entry.select(F);
    LAST_BUTTON = NO_BUTTON;
  }
  return FormNext::kCycle;
}

}  // namespace

void status_refresh(FormState& S) {
  if (S.holding_message == 1) {
    S.holding_message = 0;
    return;
  }
  switch (ACTION) {
    case kOpAdd: FORM_STATUS = MSG_ADDING.view(); break;
    case kOpChange: FORM_STATUS = MSG_EDITING.view(); break;
    case kOpDelete: FORM_STATUS = MSG_ENTER_DELETE.view(); break;
    default: FORM_STATUS = MSG_NO_ACTION.view(); break;
  }
}

void status_display(const FormState& S, const runtime::FieldEntry& entry, const runtime::Screen::Window& window) {
  if (S.completing == 1 && entry.last_completed() > kFieldStart) return;
  show_status(runtime::rt().screen(), window);
}

FormNext entry_cycle(FormState& S, runtime::FieldEntry& entry, const runtime::Screen::Window& window) {
  runtime::Runtime& rt = runtime::rt();
  if (S.completing == 0) status_refresh(S);
  status_display(S, entry, window);
  STDALERTS(1);
  PROC_CONTEXT = S.own_context;
  confine_pointer_to_screen();
  if (S.completing == 1) entry.request_completion();
  if (MOUSE_PRESENT == 1) pointer_off_field(entry);
  INPUT_MODE = kAcceptFieldEntry;
  REDO_ENTRY = 0;
  RIGHT_CLICKED = 0;
  S.button_ran = 0;
  bool pointer_shown = show_pointer_for_input();
  runtime::FieldEntry::Result done = entry.enter();
  if (rt.keycode() != key::kEsc) entry.copy_back(done.field);
  if (pointer_shown) HIDEMSEPTR();
  if (LAST_BUTTON != 0) {
    CKFIELDS();
    GETICONS("F");
  }
  return after_entry(S, entry, window, done.field);
}
