// The interface between the runtime and whatever shows the emulated PC to a person or a test: a
// console moves real (or scripted) input into the machine, presents the adapter's contents, and tells
// the time of day. The runtime waits only through pump(), so a console decides how waiting is done.
#pragma once
#include <cstdint>

namespace pc {

class Console {
 public:
  virtual ~Console() = default;
  // Moves pending keystrokes (and mouse events) into the machine. When none is pending, waits for
  // input at most max_wait hundredths of a second (kNoLimit: until input arrives), then returns
  // whether or not any arrived. A wait sleeps; it never polls.
  static constexpr int kNoLimit = -1;
  virtual void pump(int max_wait) = 0;
  // Shows the adapter: cells, cursor, palette and glyphs.
  virtual void present() = 0;
  // Shows the adapter as the program ends. A console that then gives its terminal back with the
  // picture it had before the program started need not show it.
  virtual void present_at_end() { present(); }
  // Time of day in hundredths of a second, 0 to 8,639,999; it starts again at 0 at midnight.
  virtual int32_t clock() = 0;
  // Sounds a tone (Hz) for a duration in ticks of 1/18 s; a console may only flash or do nothing.
  virtual void beep(int tone, int duration) = 0;
};

}  // namespace pc
