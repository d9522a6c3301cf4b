// The program: the terminal console over the emulated PC, the runtime, and the main procedure.
// `--database CONNECTION` (or KESTROVA_DATABASE) keeps the card file in a PostgreSQL database
// instead of LAST.dat in the current directory; the connection string is handed to the keyed-file
// service as it is and never shown.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "console/terminal/terminal_console.h"
#include "core/address_file.h"
#include "core/kestrova.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"

namespace {

constexpr const char* kUsage = "usage: kestrova [--database CONNECTION]\n";

// The database named on the command line, else in KESTROVA_DATABASE; nullopt for bad arguments.
std::optional<std::string> chosen_database(int argc, char** argv) {
  const char* from_environment = std::getenv("KESTROVA_DATABASE");
  std::string database = from_environment != nullptr ? from_environment : "";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--database" && i + 1 < argc) {
      database = argv[++i];
    } else if (arg.substr(0, 11) == "--database=") {
      database = std::string(arg.substr(11));
    } else {
      std::fprintf(stderr, "kestrova: unknown argument: %s\n%s", argv[i], kUsage);
      return std::nullopt;
    }
  }
  return database;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> database = chosen_database(argc, argv);
  if (!database) return 2;
  runtime::set_database(*database);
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
