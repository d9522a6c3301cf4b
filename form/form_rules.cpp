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

int K() { return runtime::rt().keycode(); }

void copy_every_field(runtime::FieldEntry& entry) {
  for (int n = 1; n <= entry.count(); ++n) entry.copy_back(n);
}

// Alerted keys that no rule took: 277-282, 288-603 and 605-9999.
bool unclaimed_alert(int k) { return (k >= 277 && k <= 282) || (k >= 288 && k <= 603) || (k >= 605 && k <= 9999); }

// The pointer, when it lies on the field about to be entered, moves to just left of it so that it
// does not hide the text.
void POINTER_OFF_FIELD(const runtime::FieldEntry& entry) {
  runtime::rt().alias(CLICK_KEY, CLICK_KEY);
  const runtime::FieldPos& f = entry.geometry(entry.selected());
  int row = FLMSEPTRROW(), col = FLMSEPTRCOL();
  if (row >= f.row && row <= f.row + FIELD_ROWS && col >= f.col && col <= f.col + f.width)
    POSMSEPTR(static_cast<int16_t>(f.row), static_cast<int16_t>(f.col - 2));
}

// Alt-O and Alt-C: the button procedure runs over the form, which then goes on in the same field
// with ACTION and the card it holds as they were.
void RUN_BUTTON(FormState& S, runtime::FieldEntry& entry, const runtime::Screen::Window& window, int F,
                void (*button)()) {
  S.SAVED_ACTION = ACTION;
  S.BUTTON_RAN = 1;
  entry.copy_back(F);
  STATUS_DISPLAY(S, entry, window);
  AddressRecord card = LAS;
  ADD_REFUSED = 0;
  button();
  LAS = card;
  if (ADD_REFUSED == 1) S.HOLDING_MESSAGE = 1;
  ACTION = S.SAVED_ACTION;
  entry.select(F);
}

// Rule 14: the end marker. Ordinary entry reaching it starts a completion pass from the first data
// field; the pass reaching it writes.
FormNext END_OF_ENTRY(FormState& S, runtime::FieldEntry& entry, const runtime::Screen::Window& window) {
  if (ACTION != OP_DELETE) {
    if (K() == 0) {
      STATUS_DISPLAY(S, entry, window);
      entry.select(END_FIELD);
    }
    if (S.COMPLETING == 0) {
      copy_every_field(entry);
      entry.select(LAST_NAME_FIELD);
      S.COMPLETING = 1;
      return FormNext::kCycle;
    }
  }
  if (ENTRY_DIRECTION == kBackingUp) return FormNext::kCycle;
  return WRITE_CARD(S, entry);
}

FormNext AFTER_ENTRY(FormState& S, runtime::FieldEntry& entry, const runtime::Screen::Window& window, int F) {
  runtime::Runtime& rt = runtime::rt();
  // 1. Direction; Up and Esc select the field before.
  ENTRY_DIRECTION = S.COMPLETING == 1 ? kPassing : kForward;
  if (K() == key::kUp) {
    entry.copy_back(F);
    ENTRY_DIRECTION = kBackingUp;
    entry.select(F - 1);
  } else if (K() == key::kEsc) {
    ENTRY_DIRECTION = kBackingUp;
    entry.select(F - 1);
  }
  // 2. A hook dealt with the input, or the right button cancels.
  if (REDO_ENTRY == 1) return FormNext::kCycle;
  if (RIGHT_CLICKED == 1) return FormNext::kLeave;
  // 3. The buttons.
  if (K() == key::alt('o')) RUN_BUTTON(S, entry, window, F, NEWOK);
  else if (K() == key::alt('c')) RUN_BUTTON(S, entry, window, F, NEWCAN);
  // 4.
  if (REDO_ENTRY == 1 || S.BUTTON_RAN == 1) return FormNext::kCycle;
  if (RIGHT_CLICKED == 1) return FormNext::kLeave;
  // 5. Help, then the same field again.
  AFTENT();
  if (K() == HELP_SHOWN_KEY) {
    entry.select(F);
    return FormNext::kCycle;
  }
  // 6. The completion pass: a real key stops it in the field it reached.
  if (S.COMPLETING == 1 && F != END_FIELD) {
    if (K() != 0) {
      S.COMPLETING = 0;
      entry.select(F);
    }
    if (ENTRY_DIRECTION != kBackingUp) return FormNext::kCycle;
  }
  // 7. Esc while deleting keeps the card.
  if (K() == key::kEsc && ACTION == OP_DELETE) return FormNext::kLeave;
  // 8. Esc after typing in a data field undoes the typing.
  if (K() == key::kEsc && entry.changed() && F >= LAST_NAME_FIELD && F <= NOTES_FIELD) {
    entry.display(F);
    entry.select(F);
    return FormNext::kCycle;
  }
  // 9. Backing out of the start marker leaves.
  if (K() == key::kEsc || K() == key::kUp) {
    if (F == START_FIELD) return FormNext::kLeave;
    entry.select(F - 1);
  }
  // 10.
  if (K() == CANCEL_KEY) return FormNext::kLeave;
  // 11. Backing up stays backing up in every mode: at the delete confirmation Up backs into the
  // card, and the end marker it passes on the way must not take it for the go-ahead to delete.
  STATUS_REFRESH(S);
  ENTRY_DIRECTION = S.COMPLETING == 1 ? kPassing : kForward;
  if (K() == key::kUp || K() == key::kEsc) {
    if (ACTION != OP_DELETE) {
      entry.copy_back(F);
      entry.select(F - 1);
    }
    ENTRY_DIRECTION = kBackingUp;
  }
  // 12. Ctrl-Enter: a completion pass from the first data field.
  if (K() == ACCEPT_KEY) {
    copy_every_field(entry);
    entry.select(LAST_NAME_FIELD);
    entry.request_completion();
    S.COMPLETING = 1;
    return FormNext::kCycle;
  }
  // 13. The start marker: a delete goes to its confirmation.
  if (F == START_FIELD) {
    if (ACTION == OP_DELETE) {
      entry.select(CONFIRM_FIELD);
      entry.display_all();
    }
    return FormNext::kCycle;
  }
  // 14.
  if (F == END_FIELD) return END_OF_ENTRY(S, entry, window);
  // 15. The delete confirmation: Enter or Ctrl-Enter deletes; Up backs into the card.
  if (F == CONFIRM_FIELD) {
    if (K() == key::kEnter || K() == ACCEPT_KEY || S.COMPLETING == 1) {
      S.COMPLETING = 1;
      entry.select(END_FIELD);
    } else if (K() != key::kUp) {
      rt.beep();
    }
  }
  // 16. Alerted keys no rule took.
  if (REDO_ENTRY == 1) return FormNext::kCycle;
  if (unclaimed_alert(K())) {
    rt.beep();
    entry.select(F);
    LAST_BUTTON = NO_BUTTON;
  }
  return FormNext::kCycle;
}

}  // namespace

void STATUS_REFRESH(FormState& S) {
  if (S.HOLDING_MESSAGE == 1) {
    S.HOLDING_MESSAGE = 0;
    return;
  }
  switch (ACTION) {
    case OP_ADD: FORM_STATUS = MSG_ADDING.view(); break;
    case OP_CHANGE: FORM_STATUS = MSG_EDITING.view(); break;
    case OP_DELETE: FORM_STATUS = MSG_ENTER_DELETE.view(); break;
    default: FORM_STATUS = MSG_NO_ACTION.view(); break;
  }
}

void STATUS_DISPLAY(const FormState& S, const runtime::FieldEntry& entry, const runtime::Screen::Window& window) {
  if (S.COMPLETING == 1 && entry.last_completed() > START_FIELD) return;
  SHOW_STATUS(runtime::rt().screen(), window);
}

FormNext ENTRY_CYCLE(FormState& S, runtime::FieldEntry& entry, const runtime::Screen::Window& window) {
  runtime::Runtime& rt = runtime::rt();
  if (S.COMPLETING == 0) STATUS_REFRESH(S);
  STATUS_DISPLAY(S, entry, window);
  STDALERTS(1);
  PROC_CONTEXT = S.OWN_CONTEXT;
  confine_pointer_to_screen();
  if (S.COMPLETING == 1) entry.request_completion();
  if (MOUSE_PRESENT == 1) POINTER_OFF_FIELD(entry);
  INPUT_MODE = kAcceptFieldEntry;
  REDO_ENTRY = 0;
  RIGHT_CLICKED = 0;
  S.BUTTON_RAN = 0;
  bool pointer_shown = show_pointer_for_input();
  runtime::FieldEntry::Result done = entry.enter();
  if (rt.keycode() != key::kEsc) entry.copy_back(done.field);
  if (pointer_shown) HIDEMSEPTR();
  if (LAST_BUTTON != 0) {
    CKFIELDS();
    GETICONS("F");
  }
  return AFTER_ENTRY(S, entry, window, done.field);
}
