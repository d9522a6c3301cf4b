// Signal, terminate and exit handlers that restore the terminal before the process goes.
#include "console/terminal/terminal_guard.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace console {

namespace {

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = static_cast<int>(sizeof kFatalSignals / sizeof kFatalSignals[0]);

std::atomic<TerminalGuard::Restore> g_restore{nullptr};
volatile std::sig_atomic_t g_interrupted = 0;
struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount];
struct sigaction g_previous_interrupt;
std::terminate_handler g_previous_terminate = nullptr;
std::atomic<TerminalGuard::Restore> g_before_stop{nullptr}, g_after_stop{nullptr};
struct sigaction g_previous_stop;
bool g_stop_installed = false;

// Runs the restore at most once, whichever handler gets there first.
void restore_once() {
  if (TerminalGuard::Restore restore = g_restore.exchange(nullptr)) restore();
}

void on_fatal_signal(int signal_number) {
  restore_once();
  for (int i = 0; i < kSignalCount; ++i)
    if (kFatalSignals[i] == signal_number) sigaction(signal_number, &g_previous[i], nullptr);
  // Delivered with the previous action as soon as this handler returns (the signal is blocked here).
  std::raise(signal_number);
}

void on_interrupt(int) { g_interrupted = 1; }

// A stop from outside: the terminal is given back, the process stops as the signal's default
// action stops it, and once it goes on the terminal is taken again.
void on_stop(int signal_number) {
  const int saved_errno = errno;
  if (TerminalGuard::Restore before = g_before_stop) before();
  struct sigaction stop {}, mine {};
  sigemptyset(&stop.sa_mask);
  stop.sa_handler = SIG_DFL;
  sigaction(signal_number, &stop, &mine);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
  std::raise(signal_number);  // stopped here until SIGCONT
  sigaction(signal_number, &mine, nullptr);
  if (TerminalGuard::Restore after = g_after_stop) after();
  errno = saved_errno;
}

[[noreturn]] void on_terminate() {
  restore_once();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

void on_exit() { restore_once(); }

}  // namespace

TerminalGuard::TerminalGuard(Restore restore) {
  g_restore = restore;
  g_interrupted = 0;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_fatal_signal;
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kFatalSignals[i], nullptr, &g_previous[i]);
    // A signal the parent chose to ignore (nohup) stays ignored.
    g_installed[i] = g_previous[i].sa_handler != SIG_IGN;
    if (g_installed[i]) sigaction(kFatalSignals[i], &action, nullptr);
  }
  action.sa_handler = on_interrupt;
  sigaction(SIGINT, &action, &g_previous_interrupt);
  // Installed before curses starts, which then leaves stops to this guard. A stop the parent chose
  // to ignore stays ignored.
  sigaction(SIGTSTP, nullptr, &g_previous_stop);
  g_stop_installed = g_previous_stop.sa_handler != SIG_IGN;
  action.sa_handler = on_stop;
  if (g_stop_installed) sigaction(SIGTSTP, &action, nullptr);
  g_previous_terminate = std::set_terminate(on_terminate);
  static std::once_flag exit_hook;
  std::call_once(exit_hook, [] { std::atexit(on_exit); });
}

void TerminalGuard::around_stop(Restore before, Restore after) {
  g_before_stop = before;
  g_after_stop = after;
}

TerminalGuard::~TerminalGuard() {
  if (g_stop_installed) sigaction(SIGTSTP, &g_previous_stop, nullptr);
  g_stop_installed = false;
  g_before_stop = g_after_stop = nullptr;
  g_restore = nullptr;
  for (int i = 0; i < kSignalCount; ++i)
    if (g_installed[i]) sigaction(kFatalSignals[i], &g_previous[i], nullptr);
  sigaction(SIGINT, &g_previous_interrupt, nullptr);
  std::set_terminate(g_previous_terminate);
}

bool TerminalGuard::interrupt_pending() { return g_interrupted != 0; }

bool TerminalGuard::take_interrupt() {
  if (!g_interrupted) return false;
  g_interrupted = 0;
  return true;
}

}  // namespace console
