// The hooks the entry screens run after field entry. AFTENT turns F1 into the current screen's help
// and the private key code 9999, so the caller re-enters its field; it never handles any other key.
#include "core/globals.h"
#include "form/form.h"
#include "lowlevel/lowlevel.h"
#include "mouse/mouse.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"

const HelpText* SCREEN_HELP = nullptr;

namespace {
const HelpText kNoHelp{"Help", {"There is no help for this screen."}};
}  // namespace

void AFTENT() {
  runtime::Runtime& rt = runtime::rt();
  if (rt.keycode() != runtime::key::f(1)) return;
  const HelpText& help = SCREEN_HELP != nullptr ? *SCREEN_HELP : kNoHelp;
  rt.help(help.title, help.lines);
  CLEARBTNPRS();
  LAST_BUTTON = NO_BUTTON;
  SETKCD(HELP_SHOWN_KEY);
}
