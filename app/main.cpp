// The program: without a command, the terminal console (or with --window or KESTROVA_CONSOLE=window,
// the window console) over the emulated PC, the runtime, and the main procedure; with one (export,
// import, find), the command on the address file with a console that shows nothing; with
// --screenshot FILE.png, a picture of the start screen.
// `--database` (or KESTROVA_DATABASE) keeps the address file in a PostgreSQL database; the
// connection string goes to the keyed-file service as it is and is never shown. `-f`/`--file` (or
// KESTROVA_FILE) names the address file instead of ./LAST.dat.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/commands.h"
#include "app/locale_text.h"
#include "app/screenshot_run.h"
#include "console/headless.h"
#include "console/terminal/terminal_console.h"
#include "console/window/window_console.h"
#include "core/address_file.h"
#include "core/address_record.h"
#include "exchange/card_text.h"
#include "program/kestrova.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "store/file_format.h"
#include "store/open_ahead.h"
#include "store/store_choice.h"

namespace {

int full_screen(const exchange::CommandLine& line, bool window) {
  pc::Machine machine;
  std::string message;
  try {
    // Without a display the window says so before anything else is done.
    std::unique_ptr<pc::Console> screen;
    if (window) screen = std::make_unique<console::WindowConsole>(machine);
    // The address file opens on a helper thread while the terminal starts; the file manager takes
    // it from there.
    store::open_ahead(address_file_path(), address_declaration());
    if (!window) {
      console::TerminalStreams streams;
      if (line.glyphs) streams.glyphs = line.glyphs->c_str();
      screen = std::make_unique<console::TerminalConsole>(machine, streams);
    }
    runtime::Runtime rt(machine, *screen);
    rt.run(KESTROVA);
    close_address_file();
    message = rt.fatal_message();
  } catch (const std::exception& e) {
    message = e.what();
  }
  if (!message.empty()) {
    // The message is code page 437, as the screen showed it (it may quote a data file); written with
    // the screen's glyphs, no control character of it can reach the terminal.
    std::fprintf(stderr, "kestrova: %s\n", exchange::in_locale(runtime::as_shown(message)).c_str());
    return 1;
  }
  return 0;
}

int command(const exchange::CommandLine& line) {
  try {
    pc::Machine machine;
    console::HeadlessConsole screenless(machine);
    runtime::Runtime rt(machine, screenless);
    AddressRecord card;
    runtime::KeyedFile file(rt, address_file_path(), address_declaration(), card.bytes());
    return exchange::run_command(line, file, card);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestrova: %s\n", exchange::in_locale(exchange::printable(e.what())).c_str());
    return 1;
  }
}

// The value of the environment variable `name`, empty when it is not set.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

int usage_error(const std::string& error) {
  // The error quotes the command line as typed.
  std::fprintf(stderr, "kestrova: %s\nTry 'kestrova --help'.\n", exchange::in_locale(exchange::printable(error)).c_str());
  return 2;
}

// Which console KESTROVA_CONSOLE asks for: the window (true), the terminal (false, also when it is
// unset or empty), or nothing known (empty).
std::optional<bool> window_from_environment() {
  const char* value = std::getenv("KESTROVA_CONSOLE");
  if (value == nullptr || *value == '\0' || std::string(value) == "terminal") return false;
  if (std::string(value) == "window") return true;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  const exchange::CommandLine line = exchange::parse_command_line(argc, argv);
  store::set_database(line.database.value_or(environment("KESTROVA_DATABASE")));
  if (line.file && line.file->empty()) return usage_error("option '--file' needs a FILE");
  // An empty KESTROVA_FILE is one not set.
  const std::string file = line.file.value_or(environment("KESTROVA_FILE"));
  if (!file.empty()) set_address_file_path(file);
  switch (line.command) {
    case exchange::CommandLine::Command::kScreen: {
      const std::optional<bool> window = window_from_environment();
      if (!line.window && !window) {
        std::fprintf(stderr, "kestrova: KESTROVA_CONSOLE is '%s'; it may be terminal or window\n",
                     exchange::in_locale(exchange::printable(std::getenv("KESTROVA_CONSOLE"))).c_str());
        return 2;
      }
      return full_screen(line, line.window || *window);
    }
    case exchange::CommandLine::Command::kScreenshot: return run_screenshot(line.output, line.window);
    case exchange::CommandLine::Command::kHelp:
      std::fputs(exchange::help_text().c_str(), stdout);
      return 0;
    case exchange::CommandLine::Command::kVersion:
      // The format of the data files this program makes (and the newest it opens).
      std::printf("kestrova %s (data file format %d)\n", exchange::kProgramVersion, store::kFileFormat);
      return 0;
    case exchange::CommandLine::Command::kUsageError: return usage_error(line.error);
    default: return command(line);
  }
}
