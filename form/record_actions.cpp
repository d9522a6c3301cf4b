// The record actions of the browse and the form: add, change and delete through the form. They never
// write the file: the form does.
#include "core/globals.h"
#include "form/update_form.h"

void NEWADD() {
  LAS = AddressRecord{};
  ACTION = 1;
  UPD_ROLO();
}

void NEWMOD() {
  ACTION = 2;
  UPD_ROLO();
  ACTION = 0;
}

void NEWDEL() {
  ACTION = 3;
  UPD_ROLO();
  ACTION = 0;
}
