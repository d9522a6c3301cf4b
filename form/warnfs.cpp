// The fatal stop: the stop prompt with the text, then the end of the program through PROGEXIT.
#include "core/kestrova.h"
#include "form/form.h"
#include "runtime/runtime.h"

void WARNFS(std::string_view text) {
  runtime::rt().stop(text);
  runtime::rt().restart(PROGEXIT);
}
