// kestrova-station: one station of a load test. It runs the real program (KESTROVA) in the current
// directory on a headless console in real time, with a seeded, bounded random script: page and line
// moves, jumps to both ends, locator jumps, clicks on the list, and adds, changes and deletes typed
// into the program's own form. Every write the form reported done, and every "Changed by another station" it showed,
// goes to the station's log (tools/station_log.h), so a checker can prove afterwards that nothing
// was lost. As a person would, it stores again a card the form kept after a failure that passes (a
// lost server, a busy file), and goes on with Enter at the stop prompt of a lost server. It exits 0
// when the program ended normally and nothing failed. It never writes outside the address file (and
// that only through the program) and its log.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/address_file.h"
#include "core/address_record.h"
#include "core/globals.h"
#include "pc/machine.h"
#include "program/kestrova.h"
#include "runtime/errors.h"
#include "runtime/key_codes.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "store/store_choice.h"
#include "tools/station_console.h"
#include "tools/station_log.h"

namespace {

struct Options {
  uint64_t seed = 1;
  long steps = 100;
  int station = 1;
  std::string log;
  int write_percent = 30;
  int think_ms = 50;        // longest pause between opening the form and storing
};

int usage() {
  std::cerr << "usage: kestrova-station --seed N --steps M [--station ID] [--log FILE] [--writes PERCENT]\n"
               "                        [--think-ms MS]\n"
               "  runs the program on ./LAST.dat (or the database KESTROVA_DATABASE names) with a random\n"
               "  script of M steps; writes ./station-ID.log\n";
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

// Where the form shows what this station reads off it (screen rows and columns, 1-based).
constexpr int kStatusRow = 4, kStatusCol = 26, kNotesRow = 16, kNotesCol = 46;
constexpr int kFieldsToNotes = 9;     // Down from Last to Notes
constexpr std::size_t kNotesField = 10;  // Notes among the fields the file stores
constexpr int kNotesWidth = 25;       // Del this often clears the Notes field, whatever it holds
constexpr int kLastWidth = 15;
constexpr int kRetries = 8;           // stores again of a card the form kept after a passing failure

// The screen's text as a person reads it: the lines run on into each other, frames and other
// glyphs read as spaces, and each run of spaces as one, so a message wrapped over several lines of a
// box reads whole.
std::string read_as_text(const std::string& screen) {
  std::string text;
  for (char c : screen) {
    bool plain = c >= 0x21 && c <= 0x7E;
    if (plain) text += c;
    else if (!text.empty() && text.back() != ' ') text += ' ';
  }
  return text;
}

enum class Op { kNone, kAdd, kChange, kDelete };

// The writes of one station, made through the program's own form as a person makes them: open the
// form on a card (Ins, Enter or Del on the list), type, then store with F2 (or confirm a delete with
// Enter). Calls at the waits in between read the form off the screen: which card and version it
// opened, and after the store whether it closed (the write is done) or stayed open with "Changed by
// another station" (nothing was written; F7 leaves it). The station's own open of the file is used
// only to find where a stored card went; it never writes.
class FormActor {
 public:
  FormActor(runtime::Runtime& rt, StationConsole& console, StationLog& log)
      : rt_(rt), console_(console), log_(log) {}

  bool failed() const { return failed_; }

  // Scripts one write: `choice` 0-99 picks add, change or delete; `token` is the version it writes;
  // an add always types `last_name`, a change only when `rename` is set.
  void script_write(int choice, const std::string& token, const std::string& last_name, bool rename, int think) {
    Op op = choice < 35 ? Op::kAdd : choice < 80 ? Op::kChange : Op::kDelete;
    std::vector<pc::Keystroke> typing;
    auto add = [&typing](int code) {
      if (auto k = runtime::keystroke_of(code)) typing.push_back(*k);
    };
    auto add_text = [&typing](const std::string& text) {
      for (char c : text) typing.push_back(pc::character_key(c));
    };
    if (op != Op::kDelete) {
      if (op == Op::kAdd || rename) {
        for (int i = 0; i < kLastWidth; ++i) add(runtime::key::kDel);
        add_text(last_name);
      }
      for (int i = 0; i < kFieldsToNotes; ++i) add(runtime::key::kDown);
      for (int i = 0; i < kNotesWidth; ++i) add(runtime::key::kDel);
      add_text(token);
    }
    // Only the key that opens the form is scripted; the rest is typed by the calls, and only into a
    // form that opened as planned (the list refuses to open one on a card another station deleted).
    std::size_t groups = (typing.size() + kGroup - 1) / kGroup;
    if (auto k = runtime::keystroke_of(op == Op::kAdd      ? runtime::key::kIns
                                       : op == Op::kChange ? runtime::key::kEnter
                                                           : runtime::key::kDel))
      console_.key(*k);
    at_wait([this, op, token, typing = std::move(typing)] { opened(op, token, typing); });
    for (std::size_t g = 0; g < groups; ++g) at_wait([this] { type_more(); });
    // A person takes a moment before storing: other stations may write meanwhile.
    console_.advance(think);
    at_wait([this] {
      if (op_ != Op::kNone) push(store_key());
    });
    for (int i = 0; i <= kRetries; ++i) at_wait([this] { stored(); });
    at_wait([this] { left(); });
  }

  void ready() { log_.line("ready"); }

  // At every keyboard wait: the stop prompt of a lost server is passed with Enter (the browse then
  // reads again), and the keys the script had meant for the list are dropped, as a person would
  // not type them into the prompt; any other stop prompt is left for the script to meet.
  void keyboard_wait() {
    if (console_.acting()) return;
    pc::BiosData& keyboard = rt_.machine().bios;
    if (keyboard.peek_key() == runtime::keystroke_of(runtime::key::kEnter)) return;
    const std::string screen = read_as_text(console_.dump());
    if (screen.find(kLostServerFile) == std::string::npos || screen.find(kLostServer) == std::string::npos ||
        screen.find(kStopChoice) == std::string::npos)
      return;
    while (keyboard.pop_key()) {
    }
    log_.line("continued after a lost server");
    push(runtime::key::kEnter);
  }

 private:
  // Keys go into the keyboard buffer in groups it can hold; the program takes each before the next.
  static constexpr std::size_t kGroup = 12;
  // The stop prompt of a lost server names the file, then the error; it wraps its text over as many
  // lines as it needs.
  static constexpr const char* kLostServerFile = "File Error: ";
  static constexpr const char* kLostServer = ": DISK READ OR WRITE ERROR";
  static constexpr const char* kStopChoice = "Press Esc to quit program, Enter to continue";

  int store_key() const { return op_ == Op::kDelete ? runtime::key::kEnter : runtime::key::f(2); }
  // The form's words for a failure that passes, after which the same store goes through.
  static bool passing(const std::string& status) {
    return status == "Disk error: card not stored" || status == "File busy: card not stored" ||
           status == "Disk error: card not deleted" || status == "File busy: card not deleted";
  }
  // Whether a read of the station's own that failed with a disk error (a lost server) is made again.
  bool again(int& tries) const { return rt_.error_code() == runtime::error::kDiskError && tries++ < kRetries; }

  void at_wait(std::function<void()> f) {
    console_.advance(1);
    console_.call([this, f = std::move(f)] {
      StationConsole::Acting acting(console_);
      f();
    });
  }
  void type_more() {
    if (op_ == Op::kNone) return;
    for (std::size_t i = 0; i < kGroup && typed_ < typing_.size(); ++i)
      if (!rt_.machine().bios.push_key(typing_[typed_++])) log_.line("failed the keyboard buffer is full");
  }

  std::string status() const {
    return std::string(runtime::trim(console_.text_at(kStatusRow, kStatusCol, 30)));
  }
  // The version the form shows: its Notes field ("none" when it holds no token).
  std::string shown_token() const {
    std::string t(runtime::trim(console_.text_at(kNotesRow, kNotesCol, 25)));
    return t.empty() || t.find(' ') != std::string::npos ? "none" : t;
  }
  // A status message as the form shows it (the messages are kept centred).
  static std::string message(const runtime::FixedString<30>& m) { return std::string(runtime::trim(m.view())); }
  bool form_open() const { return console_.text_at(20, 28, 9) == "   Ok    "; }
  void push(int code) {
    if (auto k = runtime::keystroke_of(code)) rt_.machine().bios.push_key(*k);
  }

  // The form is open (or not): note what it opened and log the intent.
  void opened(Op planned, const std::string& token, const std::vector<pc::Keystroke>& typing) {
    op_ = Op::kNone;
    if (!form_open()) return;
    std::string s = status();
    Op mode = s == message(MSG_ADDING) ? Op::kAdd
              : s == message(MSG_EDITING) ? Op::kChange
              : s == message(MSG_ENTER_DELETE) ? Op::kDelete
                                               : Op::kNone;
    if (mode != planned) {
      // An empty list opens the form for adding by itself; this write is left out.
      push(CANCEL_KEY_F7);
      return;
    }
    op_ = mode;
    tries_ = 0;
    token_ = token;
    typing_ = typing;
    typed_ = 0;
    record_ = address_file().pointer();
    seen_ = shown_token();
    std::string n = std::to_string(record_);
    if (op_ == Op::kAdd) log_.line("add " + token_);
    if (op_ == Op::kChange) log_.line("change " + n + " " + seen_ + " " + token_);
    if (op_ == Op::kDelete) log_.line("delete " + n + " " + seen_);
  }

  // Just after the store: closed means written; still open means another station's change, or a
  // failure the form reports and keeps the card for (after one that passes, the card is stored again).
  void stored() {
    if (op_ == Op::kNone) return;
    std::string n = std::to_string(record_);
    if (form_open() && passing(status()) && tries_ < kRetries) {
      ++tries_;
      log_.line("retry " + n + " " + status());
      // The form kept the card with the cursor on it; Ctrl-Enter (F2) stores it, or deletes it.
      push(runtime::key::f(2));
      return;
    }
    Op op = std::exchange(op_, Op::kNone);
    if (form_open()) {
      std::string s = status();
      if (s == message(MSG_CHANGED))
        log_.line("conflict " + n + " " + seen_ + " " + shown_token());
      else
        log_.line("refused " + n + " " + s);
      push(CANCEL_KEY_F7);
      return;
    }
    if (op == Op::kDelete) {
      log_.line("deleted " + n);
      return;
    }
    if (op == Op::kChange && card_exists(record_)) {
      log_.line("changed " + n + " " + token_);
      return;
    }
    // An add, or a change whose card another station had deleted, which the form stores anew. A
    // change whose card is gone and whose version is found nowhere was stored, on its card or anew,
    // and changed or deleted before the station could look: which of the two is not known, and it
    // is logged as stored anew, somewhere (0).
    int64_t where = find_token(token_);
    if (op == Op::kAdd)
      log_.line("added " + token_ + " " + std::to_string(where));
    else
      log_.line("readded " + token_ + " " + std::to_string(where));
  }

  // The form must be closed again before the list's keys go on.
  void left() {
    if (!form_open()) return;
    log_.line("failed the form did not close: " + status());

    failed_ = true;
    push(CANCEL_KEY_F7);
  }

  bool open_reader() {
    if (reader_) return true;
    reader_ = std::make_unique<runtime::KeyedFile>(rt_, kAddressFileName, address_declaration(), card_.bytes());
    for (int tries = 0;;) {
      reader_->open_shared();
      if (!again(tries)) break;
    }
    if (check("open")) return true;
    reader_.reset();
    return false;
  }
  bool card_exists(int64_t number) {
    if (!open_reader()) return false;
    for (int tries = 0;;) {
      reader_->get(number);
      if (rt_.error_code() == runtime::error::kRecordNotFound) return false;
      if (!again(tries)) return check("read card");
    }
  }
  // The record number of the card carrying `token`; 0 when none does (any more).
  // Mostly the card the program stored is still its current card; otherwise one search of the whole
  // file, whose filter sees the stored Notes only, so a file of a million cards (after imports) costs
  // a fraction of a second rather than a read per card.
  int64_t find_token(const std::string& token) {
    if (int64_t current = address_file().pointer(); current != 0 && card_exists(current) && card_.NOTES.trimmed() == token)
      return current;
    if (!open_reader()) return 0;
    int64_t where = 0;
    for (int tries = 0;;) {
      reader_->search(
          [&token]() -> runtime::KeyedFile::RowFilter {
            return [&token](std::span<const std::string_view> fields) {
              return fields.size() > kNotesField && fields[kNotesField] == token;
            };
          },
          [&] {
            where = reader_->pointer();
            return false;
          });
      if (!again(tries)) break;
    }
    return check("read cards") ? where : 0;
  }
  bool check(const char* what) {
    if (rt_.error_code() == 0) return true;
    log_.line(std::string("failed ") + what + ": " + rt_.error_text());
    failed_ = true;
    return false;
  }

  static constexpr int CANCEL_KEY_F7 = runtime::key::kF1 + 6;

  runtime::Runtime& rt_;
  StationConsole& console_;
  StationLog& log_;
  AddressRecord card_;
  std::unique_ptr<runtime::KeyedFile> reader_;
  Op op_ = Op::kNone;
  int tries_ = 0;
  std::vector<pc::Keystroke> typing_;
  std::size_t typed_ = 0;
  std::string token_, seen_;
  int64_t record_ = 0;
  bool failed_ = false;
};

void press(StationConsole& console, int code) {
  if (auto k = runtime::keystroke_of(code)) console.key(*k);
}

FormActor* the_actor = nullptr;

// The program's idle procedure, which runs in keyboard waits only, announcing each such wait (but
// for one the actor ends at once by typing a key, which is read without any wait).
void STATION_IDLE() {
  if (the_actor != nullptr) the_actor->keyboard_wait();
  if (!runtime::rt().machine().bios.key_waiting()) StationConsole::keyboard_wait();
  ZEP_IDLE();
}

// The script: a random mix of moves, locator jumps and writes through the form, then Esc to leave
// the program.
void build_script(StationConsole& console, FormActor& actor, const Options& o) {
  std::mt19937_64 random(o.seed);
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
  auto name = [&] { return kNames[static_cast<std::size_t>(pick(static_cast<int>(kNames.size())))]; };
  long written = 0;
  // At the first keyboard wait (start-up is done), the script starts to move in keyboard waits only.
  console.call([&console, &actor] {
    runtime::rt().set_idle(STATION_IDLE, 0);
    console.gate_on_keyboard_waits();
    actor.ready();
  });
  for (long step = 0; step < o.steps; ++step) {
    int choice = pick(100);
    if (choice < o.write_percent) {
      std::string token = "t" + std::to_string(o.station) + "." + std::to_string(++written);
      // Now and then a change gives the card another last name, which moves it in key order.
      int choice_of_write = pick(100);
      const std::string& last = name();
      actor.script_write(choice_of_write, token, last, pick(3) == 0, pick(o.think_ms / 10 + 1));
    } else if (choice < o.write_percent + 8) {
      // A click on a row of the list or on its arrows, then more than the double click's time, so
      // that no two clicks make a double click (which would open the form unplanned).
      int row = 7 + pick(11);
      console.click(row, pick(4) == 0 ? 5 : 6 + pick(17));
      console.advance(25);
    } else if (choice < o.write_percent + 23) {
      // The next key that is not a letter clears the locator again.
      console.text(name().substr(0, static_cast<std::size_t>(1 + pick(2))));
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

  // As the program: KESTROVA_DATABASE keeps the address file in a PostgreSQL database.
  if (const char* database = std::getenv("KESTROVA_DATABASE")) store::set_database(database);
  pc::Machine machine;
  StationConsole console(machine);
  console.with_mouse();
  std::string message;
  bool failed = false;
  int status = 0;
  {
    runtime::Runtime rt(machine, console);
    FormActor actor(rt, console, log);
    the_actor = &actor;
    build_script(console, actor, options);
    try {
      status = rt.run(KESTROVA);
      message = rt.fatal_message();
    } catch (const console::HeadlessConsole::ScriptEnd&) {
      message = "the program was still waiting for keys after the script";
    }
    failed = actor.failed();
    the_actor = nullptr;
    close_address_file();
  }
  if (!message.empty()) log.line("failed " + message);
  log.line("end " + std::to_string(status));
  if (!message.empty()) std::cerr << "kestrova-station: " << message << "\n";
  return message.empty() && !failed ? 0 : 1;
}
