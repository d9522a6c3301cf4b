// Makes sure the terminal is given back to the shell however the program ends: on fatal signals
// (the restore runs, then the signal is raised again with the action it had before), on
// std::terminate and on exit(). It also turns SIGINT into a request for Ctrl-Break. One guard at a
// time; it never touches the terminal itself, it only calls the restore function it was given.
#pragma once

namespace console {

class TerminalGuard {
 public:
  using Restore = void (*)();
  explicit TerminalGuard(Restore restore);
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

  // True once for each SIGINT received since the last call.
  static bool take_interrupt();
  // Whether a SIGINT came that take_interrupt() has not yet reported.
  static bool interrupt_pending();
};

}  // namespace console
