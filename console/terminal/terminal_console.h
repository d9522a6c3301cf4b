// The terminal console: shows the emulated PC's text screen in a terminal through curses and turns
// the terminal's keys into BIOS keystrokes in the keyboard buffer and its mouse reports (presses,
// releases and motion) into events of the mouse driver; a terminal without a mouse loads no driver.
// F12, a key no screen uses, saves a picture of the screen in the current directory at any time. It
// takes the terminal over when it
// is made and gives it back, sane, when it is destroyed or the process ends in any other way. It
// writes in the locale's charset (UTF-8 only where the locale says so) and refuses a terminal that
// cannot move its cursor. It never interprets a keystroke for the program and never sends a cell's
// code raw to the terminal.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/key_queue.h"
#include "console/terminal/key_event.h"
#include "pc/console.h"
#include "pc/machine.h"

namespace console {

class CellRenderer;
class KeyDecoder;
class TerminalGuard;
struct TerminalKey;

// Which terminal to use: standard input and output and $TERM unless given; the glyph mode
// ("unicode" or "plain") when it is forced, else $KESTROVA_GLYPHS, else the terminal's default.
struct TerminalStreams {
  std::FILE* in = nullptr;
  std::FILE* out = nullptr;
  const char* type = nullptr;
  const char* glyphs = nullptr;
};

class TerminalConsole : public pc::Console {
 public:
  // Throws std::runtime_error with a message for the user when there is no usable terminal.
  explicit TerminalConsole(pc::Machine& machine, const TerminalStreams& streams = {});
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void pump(int max_wait) override;
  void present() override;
  // Nothing is sent where the terminal keeps the program's screen apart and shows its own again
  // when the program leaves it (an alternate screen).
  void present_at_end() override;
  int32_t clock() override;
  void beep(int tone, int duration) override;

 private:
  static void restore_active();
  void restore();
  void read_input(int max_wait);
  // Decodes one batch of input: keystrokes into the queue, the rest acted on at once.
  void take_batch(std::vector<TerminalKey>& batch, bool more_follows);
  void start_mouse();
  void read_mouse();
  void write_now(std::string_view bytes) const;
  // Switches a terminal mode on, and keeps what switches it on and off again.
  void switch_on(std::string_view on, std::string_view off);
  // The terminal answered the keyboard query: the keyboard protocol it speaks is switched on.
  void answered(KeyEvent::Kind answer);
  // Around a stop from outside: the terminal given back with its modes off, then taken again.
  static void before_stop();
  static void after_stop();
  void resized();
  void show_size_message();
  void take_screenshot();
  void show_note();
  void end_note_when_due();

  struct Curses;  // the curses screen and the window keys are read through

  pc::Machine& machine_;
  std::string previous_ctype_;
  std::unique_ptr<TerminalGuard> guard_;
  std::unique_ptr<Curses> curses_;
  bool active_ = false;
  int out_fd_ = -1;
  // The terminal modes switched on (mouse reporting, the keyboard protocol): the bytes that switch
  // them on, and those that switch them off, in the reverse order, at the end and before a stop.
  std::string modes_on_, modes_off_;
  bool keys_answered_ = false;  // the answer to the keyboard query came
  // The terminal has reported the mouse: until then the pointer is not drawn, for it would stand
  // where the driver put it and not where the mouse is.
  bool mouse_reported_ = false;
  std::unique_ptr<KeyDecoder> decoder_;
  // Keystrokes on their way into the keyboard ring; whether a paste is coming in and whether it was
  // cut because the queue was full; whether keystrokes are being refused now, how many were since
  // that began and whether pasted ones were among them, and how many were ever.
  KeyQueue queue_;
  bool pasting_ = false, paste_cut_ = false;
  bool cutting_ = false;
  std::size_t not_typed_ = 0;
  bool pasted_not_typed_ = false;
  std::size_t refused_ = 0;
  std::unique_ptr<CellRenderer> renderer_;
  std::optional<std::pair<int, int>> message_size_;
  std::optional<std::chrono::steady_clock::time_point> last_beep_;
  // A short note (a screenshot was saved) shown below the screen, or on its last row, for a while.
  std::string note_;
  std::optional<std::chrono::steady_clock::time_point> note_until_;
  int note_row_ = 0;
};

}  // namespace console
