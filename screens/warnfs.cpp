// The fatal stop: the stop prompt with the text, then the end of the program through PROGEXIT.
#include "runtime/runtime.h"
#include "screens/screens.h"

void WARNFS(std::string_view text) {
  // The program ends either way; the text is also reported once the terminal is back.
  runtime::rt().report_failure(text);
  runtime::rt().stop(text);
  runtime::rt().restart(PROGEXIT);
}
