// The idle procedure: plays back queued keys through the keyboard buffer (one per call, with
// pauses and beeps between them), turns mouse presses into keystrokes, and re-applies the colours
// when the program comes back to a keyboard wait after more than five seconds. Between its calls
// the keyboard waits sleep, so it tells the runtime when it must run again; it never waits itself.
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/globals.h"
#include "lowlevel/lowlevel.h"
#include "mouse/mouse.h"
#include "program/kestrova.h"
#include "runtime/clock.h"
#include "runtime/runtime.h"
#include "screenkit/screenkit.h"

namespace {
const std::string_view kSpareKeystroke("\0\x03\0", 3);  // Ctrl-2
const std::string_view kClickKeystroke("\0\x83\0", 3);  // Alt-=
constexpr int kPauseFirst = 8000, kPauseLast = 8999;
// How much sooner than the colour interval a waiting program calls the idle procedure again, so
// that a late wake-up never makes waiting alone look like a gap that re-applies the colours.
constexpr int32_t kColourMargin = 50;

// Hundredths since the last idle call that set COLOR_DUE; none while COLOR_DUE holds its first
// value, more than any time of day.
std::optional<int32_t> since_colour_check(int32_t now) {
  if (COLOR_DUE >= runtime::kHundredthsPerDay) return std::nullopt;
  int32_t last_call = (COLOR_DUE - COLOR_INTERVAL + runtime::kHundredthsPerDay) % runtime::kHundredthsPerDay;
  return runtime::elapsed(last_call, now);
}

// The idle procedure's next duties: the delivery of the next queued key once its pause is over, and
// a call within the colour interval of the last one.
void ask_to_run_again(runtime::Runtime& rt, int32_t now) {
  if (KEYS_WAITING != 0) rt.idle_due_within(runtime::Deadline(G.idle_pause_start, G.idle_pause_length).remaining(now));
  if (auto since = since_colour_check(now)) rt.idle_due_within(std::max(0, COLOR_INTERVAL - kColourMargin - *since));
}
}  // namespace

void ZEP_IDLE() {
  runtime::Runtime& rt = runtime::rt();
  runtime::Screen& screen = rt.screen();
  int row = screen.cursor_row(), col = screen.cursor_col();
  int32_t now = rt.clock();

  if (KEYS_WAITING != 0 && runtime::Deadline(G.idle_pause_start, G.idle_pause_length).passed(now)) {
    int code = KEY_QUEUE.get(1).value_or(0);
    KEY_QUEUE.remove(1);
    int magnitude = std::abs(code);
    if (magnitude >= kPauseFirst && magnitude <= kPauseLast) {
      G.idle_pause_start = now;
      G.idle_pause_length = (magnitude - kPauseFirst) * 10;
      if (code < 0) rt.beep(500, 5);
    } else {
      rt.alias(SPARE_KEY, code);
      PUTKBD(kSpareKeystroke);
    }
    --KEYS_WAITING;
    ask_to_run_again(rt, now);
    return;
  }

  rt.alias(SPARE_KEY, SPARE_KEY);
  if (auto since = since_colour_check(now); since && *since > COLOR_INTERVAL) ZEPCOLOR(1);
  COLOR_DUE = (now + COLOR_INTERVAL) % runtime::kHundredthsPerDay;
  LAST_BUTTON = NO_BUTTON;

  if (MOUSE_PRESENT == 1) {
    RIGHT_CLICKED = 0;
    if (FFBTNPRS(LEFT_BUTTON)) {
      PUTKBD(kClickKeystroke);
      LAST_BUTTON = LEFT_BUTTON;
    } else if (FFBTNPRS(RIGHT_BUTTON)) {
      rt.alias(SPARE_KEY, CANCEL_KEY);
      PUTKBD(kSpareKeystroke);
      LAST_BUTTON = RIGHT_BUTTON;
      RIGHT_CLICKED = 1;
    } else if (FFBTNPRS(MIDDLE_BUTTON)) {
      PUTKBD(kClickKeystroke);
      LAST_BUTTON = MIDDLE_BUTTON;
    }
  }
  screen.set_cursor(row, col);
  ask_to_run_again(rt, now);
}
