// The record-and-screen runtime the application stands on: program control (main procedure, the
// end-procedure slot and restarts), the keyboard (key reader with alias table and idle procedure,
// current key code, alerted keys), the last error code, the clock, Ctrl-Break handling, the stop
// prompt and help window. It reaches the outside world only through the emulated PC and the console
// interface; it knows nothing of the application's cards or screens.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/console.h"
#include "pc/machine.h"
#include "runtime/clock.h"
#include "runtime/screen.h"

namespace runtime {

using Procedure = void (*)();

// Thrown to end the program (a stop confirmed by the user, a fatal error). Only Runtime::run
// catches it; application code never does.
struct ProgramEnd {
  int code;
};
// Thrown to abandon every active procedure and run `procedure` as the new top-level procedure.
struct ProgramRestart {
  Procedure procedure;
};

struct Alias {
  int from, to;
  bool operator==(const Alias&) const = default;
};

class Runtime {
 public:
  Runtime(pc::Machine& machine, pc::Console& console);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime the application procedures run on.
  static Runtime& current();

  pc::Machine& machine() { return machine_; }
  Screen& screen() { return screen_; }

  // --- program control ---
  // Runs `main`, then every end procedure registered at the time the program ends, each as a fresh
  // main procedure, until the slot is empty. Returns the end code of the first end.
  int run(Procedure main);
  void on_end(Procedure p) { end_slot_ = p; }   // nullptr empties the slot
  Procedure end_procedure() const { return end_slot_; }
  [[noreturn]] void end_program(int code);
  [[noreturn]] void restart(Procedure p);
  // A runtime error the program cannot continue after: ends the program with the code; the message
  // is kept for the console to report after it has restored the terminal.
  [[noreturn]] void fatal(int code);
  // Keeps the first failure message (code page 437, like every text of the screen) for the console
  // to report once the program has ended.
  void report_failure(std::string_view text) {
    if (fatal_message_.empty()) fatal_message_ = std::string(text);
  }
  // Every procedure run() started as the top-level procedure (main, end procedures, restarts), in order.
  const std::vector<Procedure>& started() const { return started_; }
  const std::string& fatal_message() const { return fatal_message_; }

  // --- idle procedure ---
  // Runs `p` during keyboard waits every `interval` seconds, or with 0 on every poll: each time a
  // wait starts or wakes (input arrived, or the time the procedure asked for came).
  void set_idle(Procedure p, int interval_seconds);
  // Called by an idle procedure of interval 0: it must run again at most `hundredths` from now,
  // even when no input arrives. The earliest of the calls made during one run counts; without any,
  // the waits sleep until input arrives.
  void idle_due_within(int hundredths);

  // --- keyboard ---
  int read_key();               // waits for one key (the idle procedure runs meanwhile)
  bool key_waiting();           // a keystroke is in the keyboard buffer
  int peek_key();               // code of the waiting keystroke after aliasing, 0 when none
  bool wait_for_key(int hundredths);  // waits until a key is waiting or the time is up
  void pause(int hundredths);   // waits the time, keys stay in the buffer
  // Sleeps until input (a key or a mouse event) arrives or the time passes (pc::Console::kNoLimit:
  // until input arrives), after showing the screen; what arrived stays in the keyboard buffer and the
  // mouse driver. The idle procedure does not run. Every other wait is made of this one.
  void wait_for_input(int hundredths);
  int keycode() const { return keycode_; }
  void set_keycode(int code) { keycode_ = code; }
  // Alias table: reading key `from` delivers `to`. Aliasing a key to itself removes its alias.
  void alias(int from, int to);
  int aliased(int code) const;
  const std::vector<Alias>& aliases() const { return aliases_; }
  void set_aliases(std::vector<Alias> table) { aliases_ = std::move(table); }
  // Private copies of the alias table kept for the alias save service; handles are never 0.
  uint16_t keep_alias_copy(std::vector<Alias> copy);
  bool holds_alias_copy(uint16_t handle) const;
  std::vector<Alias> take_alias_copy(uint16_t handle);
  // Alerted keys: up to 16 ranges of codes that end field entry at once.
  static constexpr int kMaxAlertRanges = 16;
  void clear_alerts() { alerts_.clear(); }
  void alert(int first, int last);
  void alert(int code) { alert(code, code); }
  bool alerted(int code) const;

  // --- errors ---
  int error_code() const { return error_code_; }
  std::string error_text() const;
  void set_error(int code, std::string text = {});   // an empty text takes the code's own message
  void clear_error() { set_error(0); }

  // --- clock, memory, sound ---
  int32_t clock() { return console_.clock(); }
  uint32_t peek_memory32(uint32_t address) const { return machine_.bios.read32(address); }
  void beep(int tone = 800, int duration = 3) { console_.beep(tone, duration); }
  void present() { console_.present(); }

  // --- record holds ---
  void set_hold_wait(int seconds) { hold_wait_ = seconds; }
  int hold_wait() const { return hold_wait_; }

  // --- read transactions of the keyed files ---
  // While a program runs, a keyed file may keep its reads in one read transaction until the runtime
  // next waits for input or pauses, so the reads of one key's handling share one snapshot and its
  // locks; every wait ends them first, so none is held while a person types. A file that begins one
  // hands over how to end it, under its own name; forget() drops that again (the file closed first).
  bool batches_reads() const { return running_ > 0; }
  void end_reads_at_wait(const void* owner, std::function<void()> end);
  void forget_reads(const void* owner);

  // --- prompts ---
  // A pending Ctrl-Break shows "Press Esc to quit program, Enter to continue": Esc, 279 and Ctrl-Q
  // end the program through the end procedure, Enter and 280 continue.
  void check_break();
  // The stop prompt: "Program Stop  'text'", wrapped at spaces over as many lines as it takes, and
  // the same choice; Enter returns to the caller.
  void stop(std::string_view text);
  // A help window with the given lines, closed by any key.
  void help(std::string_view title, const std::vector<std::string>& lines);

 private:
  int next_keystroke_code();    // takes one keystroke from the buffer: its code after aliasing, or 0
  void run_idle();
  int idle_wait_limit();   // how long a keyboard wait may sleep before the idle procedure is due
  void end_reads();
  void choice_box(const std::vector<std::string>& lines);

  pc::Machine& machine_;
  pc::Console& console_;
  Screen screen_;

  Procedure end_slot_ = nullptr;
  std::vector<Procedure> started_;
  int end_code_ = 0;
  std::string fatal_message_;

  Procedure idle_ = nullptr;
  int idle_interval_ = 0;
  int32_t idle_last_ = 0;
  bool idle_ran_ = false;
  std::optional<Deadline> idle_due_;
  bool in_idle_ = false;

  int keycode_ = 0;
  std::vector<Alias> aliases_;
  std::vector<std::pair<uint16_t, std::vector<Alias>>> alias_copies_;
  uint16_t next_alias_handle_ = 1;
  std::vector<std::pair<int, int>> alerts_;

  int error_code_ = 0;
  std::string error_text_;
  int hold_wait_ = 0;
  bool in_break_box_ = false;

  int running_ = 0;  // run() calls under way
  std::vector<std::pair<const void*, std::function<void()>>> open_reads_;
};

// The runtime the application runs on (Runtime::current()).
inline Runtime& rt() { return Runtime::current(); }

}  // namespace runtime
