// The terminal console's life cycle, input pump, presentation, clock and bell.
#include "console/terminal/terminal_console.h"

#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string_view>
#include <stdexcept>
#include <vector>

#include "console/picture/screenshot.h"
#include "console/time_of_day.h"
#include "console/terminal/cell_renderer.h"
#include "console/terminal/colours.h"
#include "console/terminal/escape_wait.h"
#include "console/terminal/glyph_mode.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/mouse_reports.h"
#include "console/terminal/terminal_charset.h"
#include "console/terminal/terminal_guard.h"

#include <curses.h>

namespace console {

namespace {

constexpr int kRows = pc::TextAdapter::kRows, kCols = pc::TextAdapter::kCols;
// Any-event tracking: presses, releases and every motion. SGR extended reports where the terminal's
// mouse key says it sends them, the older encoding otherwise (curses decodes either).
constexpr std::string_view kAnyEventTracking = "\033[?1003h", kAnyEventTrackingOff = "\033[?1003l";
constexpr std::string_view kSgrReports = "\033[?1006h", kSgrReportsOff = "\033[?1006l";
// The keyboard's question at start: does the terminal speak the progressive keyboard protocol, and
// its device attributes, which every terminal answers, and after the first answer if it gives it.
constexpr std::string_view kKeyboardQuery = "\033[?u\033[c";
// Where it does, Esc, Alt and Ctrl chords are sent as keys of their own ("disambiguate", flag 1),
// pushed onto the terminal's stack of modes and popped again at the end.
constexpr std::string_view kKeyboardProtocolOn = "\033[>1u", kKeyboardProtocolOff = "\033[<u";
// Where it does not, xterm's modifyOtherKeys (kept by tmux with extended-keys) still sends
// Ctrl-Enter and the like as keys of their own; an empty value resets it.
constexpr std::string_view kOtherKeysOn = "\033[>4;1m", kOtherKeysOff = "\033[>4m";
// The bell sounds at most once in this time, so a burst of refused keys is a single beep.
constexpr auto kBeepSpacing = std::chrono::milliseconds(250);
// The screenshot key, handled here so that it works the same on every screen, and how long the
// note that says where the picture went stays up.
constexpr int kScreenshotKey = KEY_F(12);
constexpr auto kNoteTime = std::chrono::seconds(3);
// The most terminal input decoded at once; a paste of many pages is read in batches of this size.
constexpr std::size_t kBatchSize = 4096;

TerminalConsole* g_active = nullptr;

// The characters of the user's locale, which curses then writes in (C when the locale named in the
// environment is not installed); true when they are UTF-8.
bool follow_locale() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) std::setlocale(LC_CTYPE, "C");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

GlyphMode chosen_glyph_mode(const char* forced, bool utf8) {
  const char* given = forced != nullptr ? forced : std::getenv("KESTROVA_GLYPHS");
  if (given != nullptr && given[0] != '\0') {
    if (std::optional<GlyphMode> mode = parse_glyph_mode(given)) return *mode;
    throw std::runtime_error(std::string("the glyph mode must be unicode or plain, not '") + given +
                             "' (KESTROVA_GLYPHS or --glyphs).");
  }
  return default_glyph_mode(std::getenv("TERM"), std::getenv("XTERM_VERSION"), utf8);
}

// Whether tigetstr() found a string capability.
bool is_string(const char* capability) {
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

// A terminal curses cannot place the cursor on (TERM=dumb and the like) cannot show a screen.
bool addresses_cursor() { return is_string(tigetstr("cup")); }

int capability_key_code(const char* name) {
  const char* sequence = tigetstr(name);
  if (!is_string(sequence)) return 0;
  int code = key_defined(sequence);
  return code > 0 ? code : 0;
}

// A terminal that says it shows 24-bit colour (COLORTERM=truecolor or 24bit, or the Tc flag) while
// its terminfo entry knows only a palette is driven through the entry's direct-colour variant
// (xterm-256color becomes xterm-direct) where that is installed; otherwise it stays as it was.
SCREEN* prefer_direct_colour(SCREEN* screen, const char* given_type, std::FILE* out, std::FILE* in) {
  const char* colorterm = std::getenv("COLORTERM");
  bool says_direct =
      colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
  if (!(says_direct || tigetflag("Tc") > 0) || tigetflag("RGB") > 0 || COLORS >= 0x1000000) return screen;
  const char* env_type = std::getenv("TERM");
  std::string type = given_type != nullptr ? given_type : env_type != nullptr ? env_type : "";
  for (const char* suffix : {"-256color", "-88color", "-color"}) {
    std::size_t at = type.rfind(suffix);
    if (at != std::string::npos && at + std::strlen(suffix) == type.size()) type.erase(at);
  }
  if (type.empty()) return screen;
  // The first screen goes before the second one starts: two screens on one terminal at once leave
  // curses drawing nothing. Without a direct-colour entry the terminal is started as it was asked.
  endwin();
  delscreen(screen);
  SCREEN* direct = newterm((type + "-direct").c_str(), out, in);
  return direct != nullptr ? direct : newterm(given_type, out, in);
}

// Whether the user asked for no colours (NO_COLOR set and not empty, as for other programs).
bool colours_refused() {
  const char* no_colour = std::getenv("NO_COLOR");
  return no_colour != nullptr && *no_colour != '\0';
}

ColourMode terminal_colour_mode() {
  if (colours_refused() || !has_colors() || start_color() == ERR) return ColourMode::kMonochrome;
  // Outside the 80 x 25 cells the terminal keeps its own colours.
  use_default_colors();
  bool direct = tigetflag("RGB") > 0 || COLORS >= 0x1000000;
  return choose_colour_mode(COLORS, can_change_color(), direct);
}

// Without colours the PC has a monochrome display: the equipment word names the monochrome
// adapter's mode, so the program translates its colours for it, and the VGA answers that its
// display is monochrome.
void use_monochrome_display(pc::Machine& machine) {
  const uint16_t others = machine.bios.equipment() & static_cast<uint16_t>(~pc::BiosData::kVideoModeBits);
  machine.bios.set_equipment(static_cast<uint16_t>(others | pc::BiosData::kMonochromeVideoMode));
  machine.video.set_display(pc::TextAdapter::kDisplayVgaMonochrome, machine.video.ega_memory_code());
}

// Holds back SIGINT (Ctrl-Break from outside) and SIGWINCH (a new window size) from the first look
// at the input until the sleep, which lets them in again: one that comes in between then ends the
// sleep at once instead of being noticed only at the next wake.
class SignalHold {
 public:
  SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalHold() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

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
  previous_ctype_ = std::setlocale(LC_CTYPE, nullptr);
  const bool utf8 = follow_locale();
  GlyphMode glyphs = GlyphMode::kUnicode;
  try {
    glyphs = chosen_glyph_mode(streams.glyphs, utf8);
  } catch (...) {
    std::setlocale(LC_CTYPE, previous_ctype_.c_str());
    throw;
  }
  // Installed before curses starts, so that curses leaves SIGINT, SIGTERM and SIGTSTP to the console.
  guard_ = std::make_unique<TerminalGuard>(&TerminalConsole::restore_active);
  SCREEN* screen = newterm(streams.type, out, in);
  if (screen != nullptr) screen = prefer_direct_colour(screen, streams.type, out, in);
  if (screen == nullptr || !addresses_cursor()) {
    if (screen != nullptr) {
      endwin();
      delscreen(screen);
    }
    guard_.reset();
    std::setlocale(LC_CTYPE, previous_ctype_.c_str());
    const char* type = streams.type != nullptr ? streams.type : std::getenv("TERM");
    const std::string named = std::string("TERM=") + (type != nullptr ? type : "not set");
    throw std::runtime_error(screen == nullptr ? "Kestrova cannot drive this terminal (" + named +
                                                     "); set TERM to the terminal's type."
                                               : "Kestrova is a full-screen program and this terminal (" + named +
                                                     ") cannot move its cursor; start it in a terminal that "
                                                     "can, or set TERM to the terminal's type.");
  }
  curses_ = std::make_unique<Curses>(Curses{screen, newpad(1, 1), fileno(in)});
  g_active = this;
  active_ = true;
  // Raw input: Ctrl-C, Ctrl-S, Ctrl-Q and Ctrl-Z arrive as keys; Enter arrives as CR.
  raw();
  noecho();
  nonl();
  intrflush(curses_->input, FALSE);
  // Until curses has once left the screen and come back, it writes to the terminal after every
  // cursor move: a screen then goes out in some fifty writes instead of one or two. Leaving and
  // coming back here, before anything is drawn and before the keypad, colours and mouse are set up
  // (coming back would send those again), makes every update go out whole.
  endwin();
  doupdate();
  keypad(curses_->input, TRUE);
  set_escdelay(escape_wait(std::getenv("ESCDELAY")));
  ColourMode mode = terminal_colour_mode();
  if (mode == ColourMode::kMonochrome) use_monochrome_display(machine_);
  // Sixteen slots above the ANSI colours when there are enough, so the shell's colours stay as they are.
  int palette_base = COLORS >= 32 ? 16 : 0;
  renderer_ = std::make_unique<CellRenderer>(mode, palette_base, glyphs, TerminalCharset(utf8), glyph_cache_path(glyphs));
  // The key codes of terminfo's extended keys exist once keypad mode is on.
  decoder_ = std::make_unique<KeyDecoder>(capability_key_code);
  out_fd_ = fileno(out);
  start_mouse();
  // Pasted text marked as such where the terminal can (bracketed paste), so it is typed as text.
  const char* paste_on = tigetstr("BE");
  const char* paste_off = tigetstr("BD");
  if (is_string(paste_on) && is_string(paste_off)) switch_on(paste_on, paste_off);
  write_now(kKeyboardQuery);
  guard_->around_stop(&TerminalConsole::before_stop, &TerminalConsole::after_stop);
}

void TerminalConsole::start_mouse() {
  const char* mouse_key = tigetstr("kmous");
  if (!is_string(mouse_key)) return;
  if (mousemask(ALL_MOUSE_EVENTS | REPORT_MOUSE_POSITION, nullptr) == 0 || !has_mouse()) return;
  // Presses and releases are reported as they happen, never held back to be made into clicks.
  mouseinterval(0);
  // Curses has sent its own mode already (it flushes it at once); these come after it, so they
  // are the last word.
  std::string modes(kAnyEventTracking);
  if (std::strncmp(mouse_key, "\033[<", 3) == 0) modes += kSgrReports;
  switch_on(modes, std::string(kAnyEventTrackingOff) + std::string(kSgrReportsOff));
  machine_.mouse.set_installed(true);
}

// write() and not stdio: it also runs inside signal handlers, and must not wait in a buffer.
void TerminalConsole::write_now(std::string_view bytes) const {
  ssize_t written = write(out_fd_, bytes.data(), bytes.size());
  static_cast<void>(written);  // nothing more can be done for a terminal that is gone
}

void TerminalConsole::switch_on(std::string_view on, std::string_view off) {
  // The stop and fatal signals' handlers read both strings: no signal may come while they change,
  // and the mode goes on only once they know how to put it off again.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  modes_on_ += on;
  modes_off_.insert(0, off);
  write_now(on);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void TerminalConsole::answered(KeyEvent::Kind answer) {
  if (keys_answered_) return;
  keys_answered_ = true;
  if (answer == KeyEvent::kKeyboardProtocol) switch_on(kKeyboardProtocolOn, kKeyboardProtocolOff);
  else switch_on(kOtherKeysOn, kOtherKeysOff);
}

void TerminalConsole::before_stop() {
  if (g_active == nullptr || !g_active->active_) return;
  g_active->write_now(g_active->modes_off_);
  endwin();
}

void TerminalConsole::after_stop() {
  if (g_active == nullptr || !g_active->active_) return;
  // Curses takes the terminal again at its next update; the whole screen is drawn anew.
  doupdate();
  wrefresh(curscr);
  g_active->write_now(g_active->modes_on_);
}

void TerminalConsole::read_mouse() {
  MEVENT event{};
  while (getmouse(&event) == OK) {
    feed_mouse_report(machine_.mouse, event.bstate, event.y, event.x);
    mouse_reported_ = true;
  }
}

TerminalConsole::~TerminalConsole() {
  restore();
  // The signal handlers go back before curses ends, which puts back its own.
  guard_.reset();
  delwin(curses_->input);
  delscreen(curses_->screen);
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
  write_now(modes_off_);
}

void TerminalConsole::read_input(int max_wait) {
  std::vector<TerminalKey> batch;
  WINDOW* input = curses_->input;
  auto read_one = [this, &batch, input] {
    wint_t c = 0;
    int kind = wget_wch(input, &c);
    if (kind == ERR) return false;
    if (kind == KEY_CODE_YES && c == KEY_MOUSE) read_mouse();
    else
      batch.push_back(kind == KEY_CODE_YES ? TerminalKey::key_code(static_cast<int>(c))
                                           : TerminalKey::character(static_cast<char32_t>(c)));
    return true;
  };
  SignalHold hold;
  wtimeout(input, 0);
  // Keystrokes that waited for room in the ring are the program's to take first: no sleep then. With
  // the ring still full the program is not reading keys, and the wait is slept as any other.
  const bool moved = queue_.move_into(machine_.bios);
  bool more = read_one();
  if (!more && !moved && max_wait != 0 && !TerminalGuard::interrupt_pending()) {
    // Nothing is buffered (curses hands out what it holds before it reports none), so the terminal
    // itself is watched: the sleep ends when input arrives, a signal comes (Ctrl-Break, a new window
    // size) or the time is up.
    pollfd terminal{curses_->input_fd, POLLIN, 0};
    timespec limit{max_wait / 100, (max_wait % 100) * 10'000'000L};
    ppoll(&terminal, 1, max_wait == kNoLimit ? nullptr : &limit, &hold.previous());
    more = read_one();
  }
  // Everything that arrived together is one batch, so Esc and the key after it stay together; a
  // flood (a long paste) is taken in batches of a bounded size, the decoder joining them up.
  const std::size_t refused_before = refused_;
  while (more) {
    while (batch.size() < kBatchSize && (more = read_one())) {
    }
    take_batch(batch, more);
    batch.clear();
  }
  // Keystrokes that waited are moved in even when nothing new came.
  queue_.move_into(machine_.bios);
  if (refused_ != refused_before) {
    beep(0, 0);
    note_ = " " + std::to_string(not_typed_) + (pasted_not_typed_ ? " pasted characters" : " keys") +
            " not typed: more than " + std::to_string(KeyQueue::kCapacity) + " came at once ";
    show_note();
  }
}

void TerminalConsole::take_batch(std::vector<TerminalKey>& batch, bool more_follows) {
  auto screenshot = [](const TerminalKey& k) { return k.is_key_code && k.value == kScreenshotKey; };
  if (std::any_of(batch.begin(), batch.end(), screenshot)) {
    batch.erase(std::remove_if(batch.begin(), batch.end(), screenshot), batch.end());
    take_screenshot();
  }
  for (const KeyEvent& event : decoder_->decode(batch, more_follows)) {
    switch (event.kind) {
      case KeyEvent::kKeystroke:
        // Once a paste is cut, the rest of it goes too: a paste is typed whole or up to a point.
        if ((pasting_ && paste_cut_) || !queue_.push(event.keystroke)) {
          // The count starts again with each cut, and runs on over the reads a long paste takes.
          if (!cutting_) {
            not_typed_ = 0;
            pasted_not_typed_ = false;
          }
          cutting_ = true;
          paste_cut_ = pasting_;
          pasted_not_typed_ = pasted_not_typed_ || pasting_;
          ++not_typed_;
          ++refused_;
        } else {
          cutting_ = false;
        }
        break;
      case KeyEvent::kBreak:
        // Ctrl-Break empties the type-ahead, as the PC's keyboard interrupt empties its ring.
        queue_.clear();
        machine_.bios.signal_break();
        break;
      case KeyEvent::kResize: resized(); break;
      case KeyEvent::kUntypable: beep(0, 0); break;
      case KeyEvent::kKeyboardProtocol:
      case KeyEvent::kDeviceAttributes: answered(event.kind); break;
      case KeyEvent::kPasteStart:
      case KeyEvent::kPasteEnd:
        pasting_ = event.kind == KeyEvent::kPasteStart;
        paste_cut_ = cutting_ = false;
        break;
    }
  }
  queue_.move_into(machine_.bios);
}

void TerminalConsole::pump(int max_wait) {
  if (!active_) return;
  if (note_until_) {
    // Wake up in time to take the note down.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*note_until_ - std::chrono::steady_clock::now());
    int until_note_ends = std::max(static_cast<int>(left.count() / 10) + 1, 1);
    max_wait = max_wait == kNoLimit ? until_note_ends : std::min(max_wait, until_note_ends);
  }
  read_input(max_wait);
  end_note_when_due();
  if (TerminalGuard::take_interrupt()) {
    queue_.clear();
    machine_.bios.signal_break();
  }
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
  bool changed = renderer_->render(machine_, mouse_reported_);
  if (note_until_) {
    // Cells just written on the note's row are covered again; the cursor goes back where it was.
    int y = 0, x = 0;
    getyx(stdscr, y, x);
    wattrset(stdscr, A_REVERSE);
    mvwaddnstr(stdscr, note_row_, 0, note_.c_str(), kCols);
    wattrset(stdscr, A_NORMAL);
    wmove(stdscr, y, x);
    changed = true;
  }
  if (!changed) return;
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalConsole::present_at_end() {
  if (!is_string(tigetstr("rmcup"))) present();
}

void TerminalConsole::take_screenshot() {
  std::string error;
  std::string name = save_numbered_screenshot(machine_, error);
  note_ = name.empty() ? " Screen not saved: " + error + " " : " Screen saved to " + name + " ";
  show_note();
}

void TerminalConsole::show_note() {
  // Below the screen when the terminal has a line to spare, else over the screen's last row.
  note_row_ = LINES > kRows ? kRows : kRows - 1;
  note_until_ = std::chrono::steady_clock::now() + kNoteTime;
  present();
}

void TerminalConsole::end_note_when_due() {
  if (!note_until_ || std::chrono::steady_clock::now() < *note_until_) return;
  note_until_.reset();
  if (note_row_ < kRows) {
    renderer_->invalidate_row(note_row_);
  } else {
    wmove(stdscr, note_row_, 0);
    wclrtoeol(stdscr);
  }
  present();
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

int32_t TerminalConsole::clock() { return time_of_day(); }

void TerminalConsole::beep(int, int) {
  if (!active_) return;
  auto now = std::chrono::steady_clock::now();
  if (last_beep_ && now - *last_beep_ < kBeepSpacing) return;
  last_beep_ = now;
  ::beep();
}

}  // namespace console
