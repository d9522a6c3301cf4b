// The program: the terminal console over the emulated PC, the runtime, and the main procedure;
// with --screenshot FILE.png, one picture of the start screen instead.
#include <cstdio>
#include <exception>
#include <string>

#include "app/screenshot_run.h"
#include "console/terminal/terminal_console.h"
#include "core/address_file.h"
#include "core/kestrova.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    std::string option = argv[1];
    if (option == "--screenshot" && argc == 3) return run_screenshot(argv[2]);
    std::fprintf(stderr, "usage: kestrova [--screenshot FILE.png]\n");
    return 2;
  }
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
