// The screenshot run: start-up to the first keyboard wait on the headless console, then the picture.
#include "app/screenshot_run.h"

#include <cstdio>
#include <exception>

#include "console/headless.h"
#include "console/picture/console_font.h"
#include "console/picture/screenshot.h"
#include "core/address_file.h"
#include "exchange/card_text.h"
#include "program/kestrova.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace {
// Thrown from the first keyboard wait, once the picture is taken, to leave the program there.
struct Taken {};
}  // namespace

int run_screenshot(const std::string& path, bool with_mouse) {
  pc::Machine machine;
  std::string error;
  // The font is checked first, so that a missing one leaves no trace (not even a new address file).
  if (console::base_font(machine.video.character_height(), &error) == nullptr) {
    std::fprintf(stderr, "kestrova: %s\n", exchange::printable(error).c_str());
    return 1;
  }
  bool saved = false;
  try {
    console::HeadlessConsole headless(machine);
    if (with_mouse) headless.with_mouse();
    runtime::Runtime rt(machine, headless);
    // Renamed over the address file, the picture would take every card from the stations that have
    // it open; refused before the program starts, so not even a new address file is made.
    if (address_file().stored_at(path)) {
      close_address_file();
      std::fprintf(stderr, "kestrova: %s: is the address file %s or one of its own files; a picture never goes there\n",
                   exchange::printable(path).c_str(), exchange::printable(address_file_path()).c_str());
      return 1;
    }
    headless.call([&] {
      saved = console::save_screenshot(machine, path, error);
      throw Taken{};
    });
    try {
      rt.run(KESTROVA);
      // The program ended without waiting for a key: its last screen is the picture.
      saved = console::save_screenshot(machine, path, error);
    } catch (const Taken&) {
    }
    close_address_file();
    if (error.empty() && !saved) error = runtime::as_shown(rt.fatal_message());
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!saved) {
    std::fprintf(stderr, "kestrova: %s\n", exchange::printable(error).c_str());
    return 1;
  }
  return 0;
}
