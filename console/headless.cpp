// The headless console's script player, virtual clock and screen dump.
#include "console/headless.h"

#include <algorithm>

#include "pc/code_page_437.h"

namespace console {

namespace {
// Hundredths of a second in 24 hours: 24 * 60 * 60 * 100.
constexpr int32_t kDay = 8640000;
}

HeadlessConsole::HeadlessConsole(pc::Machine& machine, int32_t start_time) : machine_(machine), now_(start_time) {}

HeadlessConsole& HeadlessConsole::key(pc::Keystroke k) {
  script_.push_back({Step::kKey, k, 0, {}});
  return *this;
}

HeadlessConsole& HeadlessConsole::keys(const std::vector<pc::Keystroke>& ks) {
  for (pc::Keystroke k : ks) key(k);
  return *this;
}

HeadlessConsole& HeadlessConsole::text(std::string_view ascii) {
  for (char c : ascii) key(pc::character_key(c));
  return *this;
}

HeadlessConsole& HeadlessConsole::advance(int hundredths) {
  script_.push_back({Step::kAdvance, {}, hundredths, {}});
  return *this;
}

// The function runs inside pump, on the program's own call stack, once the steps queued before it
// are used up.
HeadlessConsole& HeadlessConsole::call(std::function<void()> f) {
  script_.push_back({Step::kCall, {}, 0, std::move(f)});
  return *this;
}

HeadlessConsole& HeadlessConsole::ctrl_break() {
  script_.push_back({Step::kBreak, {}, 0, {}});
  return *this;
}

// Takes effect at once, unlike the calls that queue a step, so its place in the chain does not
// matter.
HeadlessConsole& HeadlessConsole::with_mouse() {
  machine_.mouse.set_installed(true);
  return *this;
}

HeadlessConsole& HeadlessConsole::mouse_step(Step::Kind kind, int row, int col, Button button) {
  Step step{kind, {}, 0, {}};
  step.row = row, step.col = col, step.button = button;
  script_.push_back(std::move(step));
  return *this;
}

// The button is only a filler here: deliver_mouse looks at it for presses and releases alone.
HeadlessConsole& HeadlessConsole::mouse_move(int row, int col) { return mouse_step(Step::kMouseMove, row, col, Button::kLeft); }

HeadlessConsole& HeadlessConsole::mouse_press(int row, int col, Button button) {
  return mouse_step(Step::kMousePress, row, col, button);
}

HeadlessConsole& HeadlessConsole::mouse_release(int row, int col, Button button) {
  return mouse_step(Step::kMouseRelease, row, col, button);
}

// No time passes between the two steps, and one pump delivers both.
HeadlessConsole& HeadlessConsole::click(int row, int col, Button button) {
  mouse_press(row, col, button);
  return mouse_release(row, col, button);
}

// Script positions count from 1 and the driver's from 0, so row 1, column 1 becomes cell 0, 0. The
// pointer moves first, so that the button changes at the new cell.
void HeadlessConsole::deliver_mouse(const Step& step) {
  pc::MouseDriver& mouse = machine_.mouse;
  mouse.move_to_cell(step.row - 1, step.col - 1);
  if (step.kind == Step::kMousePress) mouse.press_button(static_cast<int>(step.button));
  if (step.kind == Step::kMouseRelease) mouse.release_button(static_cast<int>(step.button));
}

// The clock wraps at midnight: 8639990 plus 20 gives 10.
void HeadlessConsole::tick(int hundredths) { now_ = (now_ + hundredths) % kDay; }

// Plays the script as far as one wait allows. A max_wait of 0 is a mere look, kNoLimit waits for
// ever, and other values are hundredths. Keys and mouse steps go out in one run; the other kinds
// end that run or the wait.
void HeadlessConsole::pump(int max_wait) {
  bool delivered = false;
  while (!script_.empty()) {
    Step& step = script_.front();
    if (step.kind == Step::kKey) {
      // A keystroke the ring has no room for waits in the script, and so does all after it; a
      // program that waits without reading keys meanwhile sees its time pass.
      if (!machine_.bios.push_key(step.keystroke)) {
        if (!delivered && max_wait > 0 && max_wait != kNoLimit) tick(max_wait);
        return;
      }
      script_.pop_front();
      delivered = true;
      continue;
    }
    if (step.kind == Step::kMouseMove || step.kind == Step::kMousePress || step.kind == Step::kMouseRelease) {
      deliver_mouse(step);
      script_.pop_front();
      delivered = true;
      continue;
    }
    // The program must first take what was just delivered; a break, call or time step stays queued
    // for a later pump.
    if (delivered) return;
    if (step.kind == Step::kBreak) {
      machine_.bios.signal_break();
      script_.pop_front();
      return;
    }
    if (step.kind == Step::kCall) {
      // Calls run only when the program really waits (not on a mere look at the keyboard) and has
      // taken everything delivered before them.
      if (max_wait == 0 || machine_.bios.key_waiting()) return;
      // The step is a reference into the queue, so its function is moved out before the pop
      // destroys it. Popping before the call keeps a pump nested inside the function from running
      // it again.
      auto f = std::move(step.function);
      script_.pop_front();
      f();
      continue;
    }
    // kAdvance: let time pass, at most what the program is willing to wait now.
    int step_time = max_wait == kNoLimit ? step.hundredths : std::min(step.hundredths, std::max(max_wait, 0));
    // An advance of 500 met by waits of 200 passes 200, 200 and 100, and leaves the script only
    // after the third.
    tick(step_time);
    step.hundredths -= step_time;
    if (step.hundredths <= 0) script_.pop_front();
    return;
  }
  if (delivered || max_wait == 0) return;
  // Waiting without limit for input that will never come ends the script at once.
  int wait = max_wait == kNoLimit ? idle_limit_ - idle_spent_ + 1 : std::max(max_wait, 0);
  // Idle time adds up over calls. With a limit of 1000 and 300 spent, an unlimited wait ticks 701,
  // which makes 1001 and passes the limit.
  tick(wait);
  idle_spent_ += wait;
  if (idle_spent_ > idle_limit_) {
    // Cleared before the throw, so a script queued afterwards starts with its full idle allowance.
    idle_spent_ = 0;
    throw ScriptEnd{};
  }
}

void HeadlessConsole::beep(int, int) { ++beeps_; }

void HeadlessConsole::present() {
  ++presents_;
  if (present_hook_) present_hook_();
}

// The result is UTF-8, so it can hold more bytes than the row has columns.
std::string HeadlessConsole::line(int row) const {
  std::string out;
  for (int c = 0; c < pc::TextAdapter::kCols; ++c)
    pc::append_utf8(out, pc::cp437_to_unicode(machine_.shown_cell(row - 1, c).ch));
  return out;
}

std::string HeadlessConsole::dump() const {
  std::string out;
  for (int r = 1; r <= pc::TextAdapter::kRows; ++r) out += line(r) + "\n";
  return out;
}

// Gives the raw code page 437 bytes from video memory, one per column, so box characters compare
// as '\xCD' and not as UTF-8.
std::string HeadlessConsole::text_at(int row, int col, int width) const {
  std::string out;
  for (int c = col; c < col + width; ++c) out += static_cast<char>(machine_.video.cell(row - 1, c - 1).ch);
  return out;
}

uint8_t HeadlessConsole::attr_at(int row, int col) const { return machine_.video.cell(row - 1, col - 1).attr; }

pc::Cell HeadlessConsole::shown_at(int row, int col) const { return machine_.shown_cell(row - 1, col - 1); }

}  // namespace console
