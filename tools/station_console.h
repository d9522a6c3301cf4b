// The console of the headless station driver: the headless console's scripted keys, but in real time.
// Its clock is the time of day and every wait the script or the program asks for really sleeps, so
// record holds and their time-out behave between stations as they do between people. The script
// moves on only in keyboard waits, as a person types only when the program waits for a key: in any
// other wait (a station waiting for a card another one holds, a pause) and while the driver itself
// acts between two keys (a `call` step), a wait only sleeps and leaves the script alone. The driver
// tells keyboard waits apart by an idle procedure that calls keyboard_wait() before the program's
// own (the runtime runs the idle procedure in keyboard waits only). It never draws anything.
#pragma once
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "console/headless.h"
#include "runtime/clock.h"

class StationConsole : public console::HeadlessConsole {
 public:
  explicit StationConsole(pc::Machine& machine) : HeadlessConsole(machine) {}

  void pump(int max_wait) override {
    bool keyboard_wait = !gated_ || std::exchange(in_keyboard_wait_, false);
    if (acting_ || !keyboard_wait) {
      sleep_hundredths(max_wait);
      return;
    }
    int32_t before = HeadlessConsole::clock();
    HeadlessConsole::pump(max_wait);
    sleep_hundredths(runtime::elapsed(before, HeadlessConsole::clock()));
  }

  int32_t clock() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    int seconds = (local.tm_hour * 60 + local.tm_min) * 60 + (local.tm_sec > 59 ? 59 : local.tm_sec);
    return static_cast<int32_t>(seconds * 100 + now.tv_nsec / 10'000'000);
  }

  // From now on the script moves only in waits announced by keyboard_wait().
  void gate_on_keyboard_waits() { gated_ = true; }
  // Called by the idle procedure: the wait that follows is a keyboard wait.
  static void keyboard_wait() { in_keyboard_wait_ = true; }

  bool acting() const { return acting_; }

  // Marks the time the driver acts between two keys.
  class Acting {
   public:
    explicit Acting(StationConsole& c) : c_(c) { c_.acting_ = true; }
    ~Acting() { c_.acting_ = false; }
    Acting(const Acting&) = delete;
    Acting& operator=(const Acting&) = delete;

   private:
    StationConsole& c_;
  };

 private:
  static void sleep_hundredths(int hundredths) {
    if (hundredths > 0) usleep(static_cast<useconds_t>(hundredths) * 10000);
  }
  bool acting_ = false;
  bool gated_ = false;
  static inline bool in_keyboard_wait_ = false;
};
