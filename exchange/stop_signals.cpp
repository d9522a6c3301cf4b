// Noting the stop signals: a flag set by the handler and read by the command, and a wait for input
// that a stop ends.
#include "exchange/stop_signals.h"

#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <csignal>

namespace exchange {

namespace {

volatile std::sig_atomic_t g_stop = 0;
extern "C" void note_stop(int) { g_stop = 1; }

}  // namespace

StopSignals::StopSignals() {
  g_stop = 0;
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a read waiting for input returns with EINTR, so the reader sees the stop.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, &old_int_);
  sigaction(SIGTERM, &action, &old_term_);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGTERM, &old_term_, nullptr);
}

bool stop_asked() { return g_stop != 0; }

bool wait_for_input(int fd) {
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  // The signals are let in only inside ppoll, so one that comes after the check ends the wait.
  pollfd wanted{fd, POLLIN, 0};
  while (!stop_asked() && ppoll(&wanted, 1, nullptr, &before) < 0 && errno == EINTR) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return !stop_asked();
}

}  // namespace exchange
