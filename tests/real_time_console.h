// A console that runs in real time, for tests where several processes wait for one another: no
// input, the clock is the time of day, and a wait sleeps. It never draws anything.
#pragma once
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "pc/console.h"

class RealTimeConsole : public pc::Console {
 public:
  void pump(int max_wait) override {
    if (max_wait > 0) usleep(static_cast<useconds_t>(max_wait) * 10000);
  }
  void present() override {}
  int32_t clock() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 + static_cast<int32_t>(now.tv_nsec / 10000000);
  }
  void beep(int, int) override {}
};
