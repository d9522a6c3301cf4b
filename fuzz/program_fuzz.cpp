// Fuzz target: the whole program on the headless console over a small address file, driven by any
// sequence of keystrokes and mouse events: the keys the screens know (moves, the locator's letters,
// the record keys, help, Esc, Ctrl-Break, pauses that let the locator's and the double click's time
// pass), raw keystrokes of any character and scan code, and clicks, presses, releases and moves of
// the three buttons anywhere on the screen. Each input starts again from the same file. The program must end normally or wait
// for more keys, never stop with a fatal error, and leave the file whole.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>

#include "console/headless.h"
#include "core/address_file.h"
#include "core/address_record.h"
#include "core/globals.h"
#include "pc/machine.h"
#include "program/kestrova.h"
#include "runtime/key_codes.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"

namespace {

constexpr const char* kPristine = "pristine.dat";
constexpr std::size_t kMaxSteps = 300;

// Cards with equal, accented and near-equal last names, over several pages.
void make_pristine_file() {
  pc::Machine machine;
  console::HeadlessConsole console(machine);
  runtime::Runtime rt(machine, console);
  AddressRecord card;
  runtime::KeyedFile file(rt, kPristine, address_declaration(), card.bytes());
  file.create();
  file.open_shared();
  const std::string names[] = {"Adams", "adams", std::string("\x8F") + "berg", "Baker", "Baker", "Clark", "Davis", "Evans", "Fox",
                         "Green", "Hill", "Miller", "Mills", "Zander", "Zimmer"};
  for (int i = 0; i < 40; ++i) {
    card = AddressRecord{};
    card.LAST = names[static_cast<std::size_t>(i) % std::size(names)];
    card.FIRST = "Card " + std::to_string(i);
    file.add();
  }
  file.close();
  if (rt.error_code() != 0) std::abort();
}

const int kKeys[] = {
    runtime::key::kDown,     runtime::key::kUp,       runtime::key::kPgDn,  runtime::key::kPgUp,
    runtime::key::kHome,     runtime::key::kEnd,      runtime::key::kLeft,  runtime::key::kRight,
    runtime::key::kCtrlPgDn, runtime::key::kCtrlPgUp, runtime::key::kIns,   runtime::key::kDel,
    runtime::key::kEnter,    runtime::key::kTab,      runtime::key::kShiftTab, runtime::key::kBackspace,
    runtime::key::kKeypadPlus, runtime::key::kCtrlHome, runtime::key::kCtrlEnd, runtime::key::f(1),
    runtime::key::f(2),      runtime::key::f(7),      runtime::key::alt('a'), runtime::key::alt('c'),
    runtime::key::alt('d'),  runtime::key::alt('o'),  runtime::key::kEsc,   'a', 'd', 'm', 'z', 'M', ' ', '1',
};

bool file_is_whole() {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2("LAST.dat", &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK &&
       sqlite3_step(st) == SQLITE_ROW &&
       std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) == "ok";
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok;
}


// The program works in the current directory; the fuzzer's own paths are relative to the one it was
// started in, so each input goes into the private directory and comes back out.
std::filesystem::path g_home, g_work;

struct InWorkDirectory {
  InWorkDirectory() { std::filesystem::current_path(g_work); }
  ~InWorkDirectory() { std::filesystem::current_path(g_home); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/kestrova-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::abort();
  g_home = std::filesystem::current_path();
  g_work = pattern;
  InWorkDirectory here;
  make_pristine_file();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  InWorkDirectory here;
  for (const char* f : {"LAST.dat-wal", "LAST.dat-shm"}) std::filesystem::remove(f);
  std::filesystem::copy_file(kPristine, "LAST.dat", std::filesystem::copy_options::overwrite_existing);
  reset_program();
  {
    pc::Machine machine;
    console::HeadlessConsole console(machine);
    runtime::Runtime rt(machine, console);
    console.set_idle_limit(200);
    console.with_mouse();
    std::size_t steps = 0;
    for (std::size_t i = 0; i + 2 <= size && steps < kMaxSteps; i += 2, ++steps) {
      uint8_t a = data[i], b = data[i + 1];
      if (a < 0xA0) {
        if (auto k = runtime::keystroke_of(kKeys[a % (sizeof kKeys / sizeof kKeys[0])])) console.key(*k);
      } else if (a < 0xC0) {
        // The mouse anywhere on the screen: clicks of each button, and presses, releases and moves
        // on their own.
        int row = (b & 0x1F) % 25 + 1, col = ((a & 0x0F) * 8 + (b >> 5)) % 80 + 1;
        using B = console::HeadlessConsole::Button;
        switch ((a >> 4) & 1 ? (b & 3) + 2 : 0) {
          case 0: console.click(row, col); break;
          case 2: console.click(row, col, B::kRight); break;
          case 3: console.mouse_press(row, col, (b & 4) ? B::kMiddle : B::kLeft); break;
          case 4: console.mouse_release(row, col); break;
          default: console.mouse_move(row, col); break;
        }
      } else if (a < 0xE0) {
        console.key(pc::Keystroke{b, static_cast<uint8_t>(a & 0x1F)});
      } else if (a < 0xF0) {
        console.advance(b % 80);
      } else if (a < 0xF8) {
        console.key(pc::Keystroke{b, 0});
      } else {
        console.ctrl_break();
      }
    }
    try {
      rt.run(KESTROVA);
    } catch (const console::HeadlessConsole::ScriptEnd&) {
      // The program was still waiting for keys: a fine way for an input to end.
    }
    std::string fatal = rt.fatal_message();
    close_address_file();
    if (!fatal.empty()) {
      std::fprintf(stderr, "fatal stop: %s\n", fatal.c_str());
      std::abort();
    }
  }
  if (!file_is_whole()) std::abort();
  return 0;
}
