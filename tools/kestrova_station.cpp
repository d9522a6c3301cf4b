// kestrova-station: one station of a load test. It runs the real program (KESTROVA) in the current
// directory on a headless console in real time, with a seeded, bounded random script: page and line
// moves, jumps to both ends, locator jumps, and between keys writes to the shared file the way a
// person at a station makes them: read a card, take some time, then hold it, read it again and write
// only when it is still the version that was read (else report "changed by another station" and
// write nothing). Every write and every such conflict goes to the station's log (tools/station_log.h),
// so a checker can prove afterwards that nothing was lost. It exits 0 when the program ended normally
// and no operation failed. It never writes outside the address file and its log.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/address_file.h"
#include "core/address_record.h"
#include "core/kestrova.h"
#include "pc/machine.h"
#include "runtime/errors.h"
#include "runtime/key_codes.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"
#include "tools/station_console.h"
#include "tools/station_log.h"

namespace {

struct Options {
  uint64_t seed = 1;
  long steps = 100;
  int station = 1;
  std::string log;
  int write_percent = 30;
  int think_ms = 20;        // longest pause between reading a card and writing it back
  int store_pause_ms = 0;   // longest pause while holding a card, just before its write
};

int usage() {
  std::cerr << "usage: kestrova-station --seed N --steps M [--station ID] [--log FILE] [--writes PERCENT]\n"
               "                        [--think-ms MS] [--store-pause-ms MS]\n"
               "  runs the program on ./LAST.dat with a random script of M steps; writes ./station-ID.log\n";
  return 2;
}

bool parse_number(const char* text, long long low, long long high, long long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && out >= low && out <= high;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    std::string name = argv[i];
    long long v = 0;
    if (name == "--log") {
      o.log = argv[i + 1];
      continue;
    }
    if (!parse_number(argv[i + 1], 0, INT32_MAX, v)) return false;
    if (name == "--seed") o.seed = static_cast<uint64_t>(v);
    else if (name == "--steps") o.steps = static_cast<long>(v);
    else if (name == "--station" && v > 0) o.station = static_cast<int>(v);
    else if (name == "--writes" && v <= 100) o.write_percent = static_cast<int>(v);
    else if (name == "--think-ms") o.think_ms = static_cast<int>(v);
    else if (name == "--store-pause-ms") o.store_pause_ms = static_cast<int>(v);
    else return false;
  }
  if (o.log.empty()) o.log = "station-" + std::to_string(o.station) + ".log";
  return true;
}

// Few last names, so that stations keep meeting on the same cards and the same pages.
const std::vector<std::string> kNames = {"Adams", "Baker", "Clark", "Davis", "Evans", "Fox", "Green", "Hill"};
const std::vector<int> kMoveKeys = {runtime::key::kDown,     runtime::key::kUp,       runtime::key::kPgDn,
                                    runtime::key::kPgUp,     runtime::key::kHome,     runtime::key::kEnd,
                                    runtime::key::kCtrlPgDn, runtime::key::kCtrlPgUp, runtime::key::kLeft,
                                    runtime::key::kRight};

// The writes of one station, through its own open of the shared file.
class Writer {
 public:
  Writer(runtime::Runtime& rt, StationLog& log, const Options& o)
      : rt_(rt), log_(log), options_(o), random_(o.seed * 7919 + 17) {}

  bool failed() const { return failed_; }

  void act() {
    if (!open()) return;
    int choice = pick(100);
    if (choice < 35 || !read_some_card()) {
      add();
      return;
    }
    AddressRecord seen = card_;
    int64_t number = file_->pointer();
    pause_ms(options_.think_ms);
    file_->hold_next();
    file_->get(number);
    if (rt_.error_code() == runtime::error::kRecordNotFound) {
      log_.line("conflict " + std::to_string(number) + " " + token(seen) + " -");
      return;
    }
    if (!check("read held card")) return;
    if (!(card_ == seen)) {
      log_.line("conflict " + std::to_string(number) + " " + token(seen) + " " + token(card_));
      file_->release();
      check("release");
      return;
    }
    pause_ms(options_.store_pause_ms);
    if (choice < 80)
      change(number, seen);
    else
      remove(number, seen);
  }

 private:
  bool open() {
    if (file_) return true;
    file_ = std::make_unique<runtime::KeyedFile>(rt_, ADDRESS_FILE_NAME, ADDRESS_DECLARATION(), card_.bytes());
    file_->open_shared();
    return check("open");
  }

  int pick(int n) { return static_cast<int>(random_() % static_cast<uint64_t>(n)); }
  void pause_ms(int longest) {
    if (longest > 0) usleep(static_cast<useconds_t>(pick(longest + 1)) * 1000);
  }
  std::string new_token() { return "t" + std::to_string(options_.station) + "." + std::to_string(++sequence_); }
  // A card the stations did not write may have no token at all.
  static std::string token(const AddressRecord& card) {
    std::string t(card.NOTES.trimmed());
    return t.empty() || t.find(' ') != std::string::npos ? "none" : t;
  }

  bool check(const char* what) {
    if (rt_.error_code() == 0) return true;
    log_.line(std::string("failed ") + what + ": " + rt_.error_text());
    failed_ = true;
    return false;
  }

  // Reads the first card at or after a random name (the first of the file past the last name).
  bool read_some_card() {
    card_ = AddressRecord{};
    card_.LAST = kNames[static_cast<std::size_t>(pick(static_cast<int>(kNames.size())))];
    file_->set_key();
    file_->next();
    if (rt_.error_code() == runtime::error::kRecordNotAvailable) {
      file_->set_start();
      file_->next();
    }
    if (rt_.error_code() == runtime::error::kRecordNotAvailable) return false;
    return check("read card");
  }

  void add() {
    std::string t = new_token();
    card_ = AddressRecord{};
    card_.LAST = kNames[static_cast<std::size_t>(pick(static_cast<int>(kNames.size())))];
    card_.FIRST = "Station " + std::to_string(options_.station);
    card_.CITY = "Added";
    card_.NOTES = t;
    log_.line("add " + t);
    file_->add();
    if (check("add")) log_.line("added " + t + " " + std::to_string(file_->pointer()));
  }

  void change(int64_t number, const AddressRecord& seen) {
    std::string t = new_token();
    std::string n = std::to_string(number);
    // Now and then the last name changes too, which moves the card in key order.
    if (pick(3) == 0) card_.LAST = kNames[static_cast<std::size_t>(pick(static_cast<int>(kNames.size())))];
    card_.CITY = "Changed " + std::to_string(options_.station);
    card_.NOTES = t;
    log_.line("change " + n + " " + token(seen) + " " + t);
    file_->put();
    if (check("change")) log_.line("changed " + n + " " + t);
  }

  void remove(int64_t number, const AddressRecord& seen) {
    std::string n = std::to_string(number);
    log_.line("delete " + n + " " + token(seen));
    file_->remove();
    if (check("delete")) log_.line("deleted " + n);
  }

  runtime::Runtime& rt_;
  StationLog& log_;
  const Options& options_;
  std::mt19937_64 random_;
  AddressRecord card_;
  std::unique_ptr<runtime::KeyedFile> file_;
  long sequence_ = 0;
  bool failed_ = false;
};

void press(StationConsole& console, int code) {
  if (auto k = runtime::keystroke_of(code)) console.key(*k);
}

// The script: a random mix of moves, locator jumps and writes, then Esc to leave the program.
void build_script(StationConsole& console, Writer& writer, const Options& o) {
  std::mt19937_64 random(o.seed);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
  for (long step = 0; step < o.steps; ++step) {
    int choice = pick(100);
    if (choice < o.write_percent) {
      // One hundredth of waiting first, so the write happens while the program waits for a key.
      console.advance(1);
      console.call([&console, &writer] {
        StationConsole::Acting acting(console);
        writer.act();
      });
    } else if (choice < o.write_percent + 15) {
      const std::string& name = kNames[static_cast<std::size_t>(pick(static_cast<int>(kNames.size())))];
      // The next key that is not a letter clears the locator again.
      console.text(name.substr(0, static_cast<std::size_t>(1 + pick(2))));
    } else {
      press(console, kMoveKeys[static_cast<std::size_t>(pick(static_cast<int>(kMoveKeys.size())))]);
    }
  }
  console.advance(60);
  press(console, runtime::key::kEsc);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) return usage();
  StationLog log(options.log);
  if (!log.ok()) {
    std::cerr << "kestrova-station: cannot write " << options.log << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  log.line("start " + std::to_string(options.station) + " " + std::to_string(options.seed) + " " +
           std::to_string(getpid()));

  pc::Machine machine;
  StationConsole console(machine);
  std::string message;
  bool failed = false;
  int status = 0;
  {
    runtime::Runtime rt(machine, console);
    Writer writer(rt, log, options);
    build_script(console, writer, options);
    try {
      status = rt.run(KESTROVA);
      message = rt.fatal_message();
    } catch (const console::HeadlessConsole::ScriptEnd&) {
      message = "the program was still waiting for keys after the script";
    }
    failed = writer.failed();
    close_address_file();
  }
  if (!message.empty()) log.line("failed " + message);
  log.line("end " + std::to_string(status));
  if (!message.empty()) std::cerr << "kestrova-station: " << message << "\n";
  return message.empty() && !failed ? 0 : 1;
}
