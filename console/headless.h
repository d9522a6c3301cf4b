// The headless console: the same contract as the terminal with scripted input, a virtual clock and a
// screen dump, for tests. The clock moves only when the script says so or when the program waits
// with nothing left to deliver, so every timing rule can be tested exactly and instantly.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/keystroke.h"
#include "pc/machine.h"

namespace console {

class HeadlessConsole : public pc::Console {
 public:
  // Thrown out of pump() when the program waits after the script has run out.
  struct ScriptEnd {};

  explicit HeadlessConsole(pc::Machine& machine, int32_t start_time = 9 * 360000);

  // Script steps, played in order. Consecutive keystrokes are delivered together into the keyboard
  // buffer (type-ahead), as many as it has room for, the rest as it empties, so none is lost;
  // `advance` lets virtual time pass while the program waits; `call` runs a
  // function once the program waits again (not just looks at the keyboard) after every earlier
  // step, to look at the screen or to act as another station; `ctrl_break` presses Ctrl-Break.
  HeadlessConsole& key(pc::Keystroke k);
  HeadlessConsole& keys(const std::vector<pc::Keystroke>& ks);
  HeadlessConsole& text(std::string_view ascii);
  HeadlessConsole& advance(int hundredths);
  HeadlessConsole& call(std::function<void()> f);
  HeadlessConsole& ctrl_break();
  // Mouse steps, at a screen cell (1-based row and column). They are delivered with the keystrokes
  // around them, so a press and its release arrive together unless time passes in between.
  // with_mouse() loads the mouse driver; without it the program finds none.
  enum class Button { kLeft = 0, kRight = 1, kMiddle = 2 };
  HeadlessConsole& with_mouse();
  HeadlessConsole& mouse_move(int row, int col);
  HeadlessConsole& mouse_press(int row, int col, Button button = Button::kLeft);
  HeadlessConsole& mouse_release(int row, int col, Button button = Button::kLeft);
  HeadlessConsole& click(int row, int col, Button button = Button::kLeft);  // press and release
  bool script_done() const { return script_.empty(); }

  // pc::Console
  void pump(int max_wait) override;
  void present() override;
  int32_t clock() override { return now_; }
  void beep(int tone, int duration) override;

  void set_clock(int32_t hundredths) { now_ = hundredths; }
  // Runs on every present(), to see screens the program shows without waiting for a key.
  void on_present(std::function<void()> f) { present_hook_ = std::move(f); }
  int beeps() const { return beeps_; }
  int presents() const { return presents_; }
  // Ways out when the script is exhausted: keep waiting up to this much virtual time, then ScriptEnd
  // (a wait without limit uses up what is left of it at once).
  void set_idle_limit(int hundredths) { idle_limit_ = hundredths; }

  // The screen as shown (the mouse pointer included) as 25 lines of UTF-8 text, and one line
  // (1-based) of it.
  std::string dump() const;
  std::string line(int row) const;
  // Characters of a screen row and the attribute of a cell, 1-based, as the program wrote them
  // (without the mouse pointer), and one cell as shown.
  std::string text_at(int row, int col, int width) const;  // code page 437 bytes
  uint8_t attr_at(int row, int col) const;
  pc::Cell shown_at(int row, int col) const;

 private:
  struct Step {
    enum Kind { kKey, kAdvance, kCall, kBreak, kMouseMove, kMousePress, kMouseRelease } kind;
    pc::Keystroke keystroke{};
    int hundredths = 0;
    std::function<void()> function;
    int row = 0, col = 0;
    Button button = Button::kLeft;
  };
  HeadlessConsole& mouse_step(Step::Kind kind, int row, int col, Button button);
  void deliver_mouse(const Step& step);
  void tick(int hundredths);

  pc::Machine& machine_;
  std::deque<Step> script_;
  int32_t now_;
  int beeps_ = 0, presents_ = 0;
  int idle_limit_ = 6000, idle_spent_ = 0;
  std::function<void()> present_hook_;
};

}  // namespace console
