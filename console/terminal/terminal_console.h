// The terminal console: shows the emulated PC's text screen in a terminal through curses and turns
// the terminal's keys into BIOS keystrokes in the keyboard buffer and its mouse reports (presses,
// releases and motion) into events of the mouse driver; a terminal without a mouse loads no driver.
// F12, a key no screen uses, saves a picture of the screen in the current directory at any time. It
// takes the terminal over when it
// is made and gives it back, sane, when it is destroyed or the process ends in any other way. It
// never interprets a keystroke for the program and never sends a cell's code raw to the terminal.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pc/console.h"
#include "pc/machine.h"

namespace console {

class CellRenderer;
class KeyDecoder;
class TerminalGuard;

// Which terminal to use: standard input and output and $TERM unless given.
struct TerminalStreams {
  std::FILE* in = nullptr;
  std::FILE* out = nullptr;
  const char* type = nullptr;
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
  int32_t clock() override;
  void beep(int tone, int duration) override;

 private:
  static void restore_active();
  void restore();
  void read_input(int max_wait);
  void start_mouse(std::FILE* out);
  void read_mouse();
  void write_mouse_modes(const std::string& modes) const;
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
  int mouse_fd_ = -1;  // where reporting is switched off again; -1 while the mouse is not reported
  std::unique_ptr<KeyDecoder> decoder_;
  std::unique_ptr<CellRenderer> renderer_;
  std::optional<std::pair<int, int>> message_size_;
  std::optional<std::chrono::steady_clock::time_point> last_beep_;
  // A short note (a screenshot was saved) shown below the screen, or on its last row, for a while.
  std::string note_;
  std::optional<std::chrono::steady_clock::time_point> note_until_;
  int note_row_ = 0;
};

}  // namespace console
