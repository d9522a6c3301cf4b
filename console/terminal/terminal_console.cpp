// The terminal console's life cycle, input pump, presentation, clock and bell.
#include "console/terminal/terminal_console.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "console/terminal/cell_renderer.h"
#include "console/terminal/colours.h"
#include "console/terminal/escape_wait.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/terminal_guard.h"

#include <curses.h>

namespace console {

namespace {

constexpr int kRows = pc::TextAdapter::kRows, kCols = pc::TextAdapter::kCols;
// The bell sounds at most once in this time, so a burst of refused keys is a single beep.
constexpr auto kBeepSpacing = std::chrono::milliseconds(250);

TerminalConsole* g_active = nullptr;

// curses writes wide characters only in a UTF-8 locale; without one, the C library's UTF-8 locale.
std::string use_utf8_characters() {
  std::string previous = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  return previous;
}

int capability_key_code(const char* name) {
  const char* sequence = tigetstr(name);
  if (sequence == nullptr || sequence == reinterpret_cast<const char*>(-1)) return 0;
  int code = key_defined(sequence);
  return code > 0 ? code : 0;
}

ColourMode terminal_colour_mode() {
  if (!has_colors() || start_color() == ERR) return ColourMode::kMonochrome;
  // Outside the 80 x 25 cells the terminal keeps its own colours.
  use_default_colors();
  bool direct = tigetflag("RGB") > 0 || COLORS >= 0x1000000;
  return choose_colour_mode(COLORS, can_change_color(), direct);
}

// Lines of at most `width` characters, broken between words where a word fits.
std::vector<std::string> wrap_words(const std::string& text, int width) {
  std::vector<std::string> lines(1);
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    if (!lines.back().empty() && static_cast<int>(lines.back().size() + 1 + word.size()) > width)
      lines.emplace_back();
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
  }
  return lines;
}

}  // namespace

struct TerminalConsole::Curses {
  SCREEN* screen = nullptr;
  // Keys are read through a pad: reading from a window would first refresh it, which would paint
  // the screen in between (a stale one after a resize).
  WINDOW* input = nullptr;
  int input_fd = -1;
};

TerminalConsole::TerminalConsole(pc::Machine& machine, const TerminalStreams& streams) : machine_(machine) {
  if (g_active != nullptr) throw std::logic_error("only one terminal console can run at a time");
  std::FILE* in = streams.in != nullptr ? streams.in : stdin;
  std::FILE* out = streams.out != nullptr ? streams.out : stdout;
  if (!isatty(fileno(in)) || !isatty(fileno(out)))
    throw std::runtime_error("Kestrova is a full-screen program: start it in a terminal, with input and output "
                             "connected to that terminal.");
  previous_ctype_ = use_utf8_characters();
  // Installed before curses starts, so that curses leaves SIGINT and SIGTERM to the console.
  guard_ = std::make_unique<TerminalGuard>(&TerminalConsole::restore_active);
  SCREEN* screen = newterm(streams.type, out, in);
  if (screen == nullptr) {
    guard_.reset();
    std::setlocale(LC_CTYPE, previous_ctype_.c_str());
    const char* type = streams.type != nullptr ? streams.type : std::getenv("TERM");
    throw std::runtime_error(std::string("Kestrova cannot drive this terminal (TERM=") +
                             (type != nullptr ? type : "not set") + "); set TERM to the terminal's type.");
  }
  curses_ = std::make_unique<Curses>(Curses{screen, newpad(1, 1), fileno(in)});
  g_active = this;
  active_ = true;
  // Raw input: Ctrl-C, Ctrl-S, Ctrl-Q and Ctrl-Z arrive as keys; Enter arrives as CR.
  raw();
  noecho();
  nonl();
  intrflush(curses_->input, FALSE);
  keypad(curses_->input, TRUE);
  set_escdelay(escape_wait(std::getenv("ESCDELAY")));
  ColourMode mode = terminal_colour_mode();
  // Sixteen slots above the ANSI colours when there are enough, so the shell's colours stay as they are.
  int palette_base = COLORS >= 32 ? 16 : 0;
  renderer_ = std::make_unique<CellRenderer>(mode, palette_base);
  // The key codes of terminfo's extended keys exist once keypad mode is on.
  decoder_ = std::make_unique<KeyDecoder>(capability_key_code);
}

TerminalConsole::~TerminalConsole() {
  restore();
  delwin(curses_->input);
  delscreen(curses_->screen);
  guard_.reset();
  std::setlocale(LC_CTYPE, previous_ctype_.c_str());
  g_active = nullptr;
}

void TerminalConsole::restore_active() {
  if (g_active != nullptr) g_active->restore();
}

void TerminalConsole::restore() {
  if (!active_) return;
  active_ = false;
  renderer_->restore_palette();
  curs_set(1);
  keypad(curses_->input, FALSE);
  endwin();
}

void TerminalConsole::read_input(int max_wait) {
  std::vector<TerminalKey> batch;
  WINDOW* input = curses_->input;
  auto read_one = [&batch, input] {
    wint_t c = 0;
    int kind = wget_wch(input, &c);
    if (kind == ERR) return false;
    batch.push_back(kind == KEY_CODE_YES ? TerminalKey::key_code(static_cast<int>(c))
                                         : TerminalKey::character(static_cast<char32_t>(c)));
    return true;
  };
  wtimeout(input, 0);
  if (!read_one() && max_wait != 0) {
    // Nothing is buffered (curses hands out what it holds before it reports none), so the terminal
    // itself is watched: the sleep ends when input arrives, a signal comes (Ctrl-Break, a new window
    // size) or the time is up.
    pollfd terminal{curses_->input_fd, POLLIN, 0};
    poll(&terminal, 1, max_wait == kNoLimit ? -1 : max_wait * 10);
    read_one();
  }
  // Everything that arrived together is one batch, so Esc and the key after it stay together.
  while (!batch.empty() && read_one()) {
  }
  for (const KeyEvent& event : decoder_->decode(batch)) {
    switch (event.kind) {
      case KeyEvent::kKeystroke:
        if (!machine_.bios.push_key(event.keystroke)) beep(0, 0);
        break;
      case KeyEvent::kBreak: machine_.bios.signal_break(); break;
      case KeyEvent::kResize: resized(); break;
      case KeyEvent::kUntypable: beep(0, 0); break;
    }
  }
}

void TerminalConsole::pump(int max_wait) {
  if (!active_) return;
  // A Ctrl-Break signalled before the wait is not slept over.
  if (TerminalGuard::take_interrupt()) {
    machine_.bios.signal_break();
    max_wait = 0;
  }
  read_input(max_wait);
  if (TerminalGuard::take_interrupt()) machine_.bios.signal_break();
}

void TerminalConsole::resized() {
  wclear(stdscr);
  renderer_->invalidate();
  message_size_.reset();
  present();
}

void TerminalConsole::present() {
  if (!active_) return;
  if (LINES < kRows || COLS < kCols) {
    show_size_message();
    return;
  }
  if (!renderer_->render(machine_.video)) return;
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalConsole::show_size_message() {
  std::pair<int, int> size{COLS, LINES};
  if (message_size_ == size) return;
  message_size_ = size;
  std::string text = "Kestrova needs a terminal of at least 80 x 25; this one is " + std::to_string(COLS) + "x" +
                     std::to_string(LINES) + ". Please enlarge it.";
  werase(stdscr);
  wattrset(stdscr, A_NORMAL);
  int row = 0;
  for (const std::string& line : wrap_words(text, COLS))
    if (row < LINES) mvwaddnstr(stdscr, row++, 0, line.c_str(), COLS);
  curs_set(0);
  wnoutrefresh(stdscr);
  doupdate();
  // The message overwrote the screen; once the terminal is large enough, every cell is written again.
  renderer_->invalidate();
}

int32_t TerminalConsole::clock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second (60) counts as second 59 again, so the time never passes 8,639,999.
  int seconds = (local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59);
  return static_cast<int32_t>(seconds * 100 + now.tv_nsec / 10'000'000);
}

void TerminalConsole::beep(int, int) {
  if (!active_) return;
  auto now = std::chrono::steady_clock::now();
  if (last_beep_ && now - *last_beep_ < kBeepSpacing) return;
  last_beep_ = now;
  ::beep();
}

}  // namespace console
