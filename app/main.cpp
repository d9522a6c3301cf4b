// The program: the terminal console over the emulated PC, the runtime, and the main procedure.
#include <cstdio>
#include <exception>
#include <string>

#include "console/terminal/terminal_console.h"
#include "core/address_file.h"
#include "core/kestrova.h"
#include "pc/code_page_437.h"
#include "runtime/runtime.h"

int main() {
  pc::Machine machine;
  std::string message;
  try {
    console::TerminalConsole terminal(machine);
    runtime::Runtime rt(machine, terminal);
    rt.run(KESTROVA);
    close_address_file();
    message = rt.fatal_message();
  } catch (const std::exception& e) {
    message = e.what();
  }
  if (!message.empty()) {
    // The message is code page 437, as the screen showed it (it may quote a data file); converted
    // with the screen's glyphs, no control character of it can reach the terminal.
    std::fprintf(stderr, "kestrova: %s\n", pc::cp437_to_utf8(message).c_str());
    return 1;
  }
  return 0;
}
