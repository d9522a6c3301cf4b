// Minimal stand-ins for the mouse hooks of field entry until the mouse services exist: with no
// mouse present (MOUSE_PRESENT stays 0) no click ever reaches a screen, so there is nothing for them
// to turn into a field selection or a key.
#include "form/form.h"
#include "screenkit/screenkit.h"

void CKFIELDS() {}
void F_KEY_TEST() {}
void GETICONS(std::string_view) {}
