// Minimal stand-in for the record actions until the update form is built: each opens the form
// stand-in in its own mode and returns with ACTION as it found it. Nothing is written.
#include "core/globals.h"
#include "form/update_form.h"

namespace {
void open_form_as(uint8_t mode) {
  uint8_t caller_action = ACTION;
  ACTION = mode;
  UPD_ROLO();
  ACTION = caller_action;
}
}  // namespace

void NEWADD() { open_form_as(1); }
void NEWMOD() { open_form_as(2); }
void NEWDEL() { open_form_as(3); }
