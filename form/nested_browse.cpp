// The form's Ok and Cancel buttons, which open a further browse over the form: the one place where
// the form uses the browse, which lies above it (the browse opens the form for its record actions).
// Browse and form may nest through the buttons up to kMaxButtonNesting browses deep; beyond that a
// button only beeps, so memory stays bounded however often the buttons are pressed. Apart from Ok's
// add they never write the file.
#include "browse/browse.h"
#include "core/address_file.h"
#include "core/globals.h"
#include "form/update_form.h"
#include "runtime/errors.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace {

int g_button_depth = 0;

// Counts a browse opened by a button while it runs, however it is left.
class ButtonLevel {
 public:
  ButtonLevel() { ++g_button_depth; }
  ~ButtonLevel() { --g_button_depth; }
  ButtonLevel(const ButtonLevel&) = delete;
  ButtonLevel& operator=(const ButtonLevel&) = delete;
};

bool nesting_full() {
  if (g_button_depth < kMaxButtonNesting) return false;
  runtime::rt().beep();
  return true;
}

}  // namespace

void NEWOK() {
  if (nesting_full()) return;
  runtime::Runtime& rt = runtime::rt();
  address_file().add();
  if (rt.error_code() != 0) {
    // Not stored: say so on the form instead of showing a list that lacks the card.
    add_refused = 1;
    if (rt.error_code() == runtime::error::kDuplicateKey)
      FORM_STATUS = MSG_KEY_EXISTS;
    else
      FORM_STATUS = runtime::centre(rt.error_text(), 30);
    rt.beep();
    return;
  }
  ButtonLevel level;
  CARDLIST();
}

void NEWCAN() {
  if (nesting_full()) return;
  ButtonLevel level;
  CARDLIST();
}
