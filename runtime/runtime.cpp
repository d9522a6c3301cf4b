// Program control, the key reader with aliases and the idle procedure, alerted keys and errors.
#include "runtime/runtime.h"

#include <algorithm>
#include <cassert>

#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/key_codes.h"

namespace runtime {

namespace {
// Set by the constructor and cleared by the destructor, so current() and rt() work only while a
// Runtime exists.
Runtime* g_current = nullptr;
constexpr int kNoLimit = pc::Console::kNoLimit;

// The shorter of two waits, where kNoLimit is longer than any.
int sooner(int a, int b) {
  // kNoLimit is a marker and not a length, so it is tested before std::min: kNoLimit and 50 give
  // 50.
  if (a == kNoLimit) return b;
  if (b == kNoLimit) return a;
  return std::min(a, b);
}
}  // namespace

Runtime::Runtime(pc::Machine& machine, pc::Console& console)
    : machine_(machine), console_(console), screen_(machine.video) {
  assert(g_current == nullptr && "one runtime at a time");
  g_current = this;
}

Runtime::~Runtime() { g_current = nullptr; }

Runtime& Runtime::current() {
  assert(g_current != nullptr);
  return *g_current;
}

// --- program control ---

int Runtime::run(Procedure main) {
  // Reads are batched only while procedures run, and no batch outlives the run.
  struct Running {
    Runtime& rt;
    explicit Running(Runtime& r) : rt(r) { ++rt.running_; }
    ~Running() {
      rt.end_reads();
      --rt.running_;
    }
  } running(*this);
  Procedure next = main;
  while (next != nullptr) {
    started_.push_back(next);
    // end_program() and restart() arrive here as exceptions, so the abandoned procedures unwind
    // and a local Screen::Window restores its cells before the next procedure starts.
    try {
      next();
      // Only the first end sets the code: after a fatal error in main, an end procedure that
      // returns normally leaves the fatal code in place.
      if (end_code_ == 0) end_code_ = error::kNormalEnd;
    } catch (const ProgramEnd& e) {
      if (end_code_ == 0) end_code_ = e.code;
    } catch (const ProgramRestart& r) {
      next = r.procedure;
      continue;
    }
    // The slot is emptied before the end procedure runs, so that procedure runs once unless it
    // calls on_end() again.
    next = end_slot_;
    end_slot_ = nullptr;
  }
  console_.present_at_end();
  return end_code_;
}

void Runtime::end_program(int code) {
  // The throw skips the reset in run_idle(). Left set, the flag would block later idle runs and
  // make read_key() fatal in an end procedure.
  in_idle_ = false;
  throw ProgramEnd{code};
}

void Runtime::restart(Procedure p) {
  in_idle_ = false;
  throw ProgramRestart{p};
}

void Runtime::fatal(int code) {
  // Set first and without a text, so error_text() gives this code's message and not one left by an
  // earlier error.
  set_error(code);
  report_failure(error_text());
  end_program(code);
}

// --- idle procedure ---

void Runtime::set_idle(Procedure p, int interval_seconds) {
  idle_ = p;
  idle_interval_ = std::max(0, interval_seconds);
  idle_ran_ = false;
}

void Runtime::run_idle() {
  if (idle_ == nullptr || in_idle_) return;
  int32_t now = clock();
  // Seconds become hundredths: with an interval of 5 the procedure is skipped at 499 and runs at
  // 500.
  if (idle_ran_ && idle_interval_ > 0 && elapsed(idle_last_, now) < idle_interval_ * 100) return;
  idle_ran_ = true;
  idle_last_ = now;
  // Cleared before the call: the old request is spent, while one made during this run survives for
  // idle_wait_limit().
  idle_due_.reset();
  in_idle_ = true;
  idle_();
  in_idle_ = false;
}

void Runtime::idle_due_within(int hundredths) {
  int32_t now = clock();
  Deadline due(now, std::max(0, hundredths));
  if (!idle_due_ || due.remaining(now) < idle_due_->remaining(now)) idle_due_ = due;
}

int Runtime::idle_wait_limit() {
  if (idle_ == nullptr) return kNoLimit;
  int32_t now = clock();
  // An interval procedure that has not run yet gives 0, so the wait does not sleep. Requests from
  // idle_due_within() count only for interval 0.
  if (idle_interval_ > 0) return idle_ran_ ? Deadline(idle_last_, idle_interval_ * 100).remaining(now) : 0;
  return idle_due_ ? idle_due_->remaining(now) : kNoLimit;
}

// --- keyboard ---

int Runtime::aliased(int code) const {
  // One step only: with 65 to 66 and 66 to 67 in the table, 65 gives 66.
  for (const Alias& a : aliases_)
    if (a.from == code) return a.to;
  return code;
}

void Runtime::alias(int from, int to) {
  auto it = std::find_if(aliases_.begin(), aliases_.end(), [from](const Alias& a) { return a.from == from; });
  if (from == to) {
    if (it != aliases_.end()) aliases_.erase(it);
  } else if (it != aliases_.end()) {
    it->to = to;
  } else {
    aliases_.push_back({from, to});
  }
}

uint16_t Runtime::keep_alias_copy(std::vector<Alias> copy) {
  uint16_t handle = next_alias_handle_;
  next_alias_handle_ = static_cast<uint16_t>(next_alias_handle_ == 0xFFFF ? 1 : next_alias_handle_ + 1);
  alias_copies_.emplace_back(handle, std::move(copy));
  return handle;
}

bool Runtime::holds_alias_copy(uint16_t handle) const {
  return std::any_of(alias_copies_.begin(), alias_copies_.end(), [handle](const auto& c) { return c.first == handle; });
}

std::vector<Alias> Runtime::take_alias_copy(uint16_t handle) {
  auto it = std::find_if(alias_copies_.begin(), alias_copies_.end(), [handle](const auto& c) { return c.first == handle; });
  // An unknown or already taken handle gives an empty table, just as a saved empty one does;
  // holds_alias_copy() tells them apart.
  if (it == alias_copies_.end()) return {};
  std::vector<Alias> copy = std::move(it->second);
  alias_copies_.erase(it);
  return copy;
}

void Runtime::alert(int first, int last) {
  if (static_cast<int>(alerts_.size()) < kMaxAlertRanges) alerts_.emplace_back(first, last);
}

bool Runtime::alerted(int code) const {
  return std::any_of(alerts_.begin(), alerts_.end(), [code](const auto& r) { return code >= r.first && code <= r.second; });
}

int Runtime::next_keystroke_code() {
  auto k = machine_.bios.pop_key();
  if (!k) return 0;
  int code = key_code_of(*k);
  return code == 0 ? 0 : aliased(code);
}

int Runtime::read_key() {
  if (in_idle_) fatal(error::kAskInIdle);
  for (;;) {
    check_break();
    if (machine_.bios.key_waiting()) {
      int code = next_keystroke_code();
      // A keystroke without a code has already left the buffer, so the loop goes on to the next
      // one.
      if (code == 0) continue;
      keycode_ = code;
      return code;
    }
    run_idle();
    // The buffer is tested again because a key may have come in during the idle procedure. The
    // limit is asked for afterwards, since that run sets when the next is due.
    if (!machine_.bios.key_waiting()) wait_for_input(idle_wait_limit());
  }
}

bool Runtime::key_waiting() {
  console_.pump(0);
  return machine_.bios.key_waiting();
}

int Runtime::peek_key() {
  if (!key_waiting()) return 0;
  int code = key_code_of(*machine_.bios.peek_key());
  return code == 0 ? 0 : aliased(code);
}

bool Runtime::wait_for_key(int hundredths) {
  if (in_idle_) fatal(error::kAskInIdle);
  Deadline deadline(clock(), hundredths);
  for (;;) {
    check_break();
    if (machine_.bios.key_waiting()) return true;
    int32_t now = clock();
    if (deadline.passed(now)) return false;
    run_idle();
    // The clock is read again because the idle procedure may have used up part of the time left.
    if (!machine_.bios.key_waiting()) wait_for_input(sooner(idle_wait_limit(), deadline.remaining(clock())));
  }
}

void Runtime::pause(int hundredths) {
  // Needed here as well as in wait_for_input(), because a pause of no length may never enter the
  // loop.
  end_reads();
  Deadline deadline(clock(), hundredths);
  // Input arriving meanwhile stays in the keyboard buffer for the next read.
  while (!deadline.passed(clock())) wait_for_input(deadline.remaining(clock()));
}

void Runtime::wait_for_input(int hundredths) {
  end_reads();
  present();
  console_.pump(hundredths);
}

// --- read transactions ---

void Runtime::end_reads_at_wait(const void* owner, std::function<void()> end) {
  // Keeps one entry per owner; the earlier function is dropped without being called.
  forget_reads(owner);
  open_reads_.emplace_back(owner, std::move(end));
}

void Runtime::forget_reads(const void* owner) {
  std::erase_if(open_reads_, [owner](const auto& r) { return r.first == owner; });
}

void Runtime::end_reads() {
  // Ending one may not register another meanwhile: take the list first.
  auto ending = std::move(open_reads_);
  // An ending function that calls forget_reads() then works on this empty list and not on the one
  // being walked.
  open_reads_.clear();
  for (auto& r : ending) r.second();
}

// --- errors ---

std::string Runtime::error_text() const {
  return error_text_.empty() ? std::string(error_message(error_code_)) : error_text_;
}

void Runtime::set_error(int code, std::string text) {
  error_code_ = code;
  error_text_ = std::move(text);
}

}  // namespace runtime
