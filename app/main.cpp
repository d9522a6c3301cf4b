// The program: the terminal console over the emulated PC, the runtime, and the main procedure.
#include <cstdio>
#include <exception>
#include <string>

#include "console/terminal/terminal_console.h"
#include "core/address_file.h"
#include "core/kestrova.h"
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
    std::fprintf(stderr, "kestrova: %s\n", message.c_str());
    return 1;
  }
  return 0;
}
