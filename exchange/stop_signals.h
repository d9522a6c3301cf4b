// Ctrl-C (SIGINT) and termination (SIGTERM) during a command. While a StopSignals lives, either
// signal is noted instead of ending the process, and a read that waits for input (a pipe, a
// terminal) returns at once instead of waiting on, so the command stops where it stands, with
// nothing half written. A handler here only notes the signal; it never ends the process itself.
#pragma once
#include <signal.h>

namespace exchange {

// Thrown by a read that a noted signal cut short.
struct Interrupted {};

class StopSignals {
 public:
  StopSignals();   // catches both signals from now on, none noted yet
  ~StopSignals();  // the handlers that were there before come back
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction old_int_ {}, old_term_ {};
};

// Whether a signal came since the StopSignals in force was made.
bool stop_asked();

// Waits until the descriptor has input (or its end, or an error) to read: true; false when a stop
// signal came, before the wait or during it, never missed between the two.
bool wait_for_input(int fd);

}  // namespace exchange
