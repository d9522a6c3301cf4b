// Makes sure the terminal is given back to the shell however the program ends: on fatal signals
// (the restore runs, then the signal is raised again with the action it had before), on
// std::terminate and on exit(). It also turns SIGINT into a request for Ctrl-Break, and it serves
// a stop (SIGTSTP from outside) in curses' stead: the terminal is given back before the process
// stops and taken again when it goes on. One guard at a time; it never touches the terminal itself,
// it only calls the functions it was given.
#pragma once

namespace console {

class TerminalGuard {
 public:
  using Restore = void (*)();
  explicit TerminalGuard(Restore restore);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // What a stop runs: `before` as the process stops, `after` once it goes on (until then a stop
  // just stops).
  void around_stop(Restore before, Restore after);

  // True once for each SIGINT received since the last call.
  static bool take_interrupt();
  // Whether a SIGINT came that take_interrupt() has not yet reported.
  static bool interrupt_pending();
};

}  // namespace console
