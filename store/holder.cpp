// Who holds a record: this process's identity, and the liveness test of a holder process. A holder
// is never signalled: kill with signal 0 only asks whether it exists.
#include "store/holder.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace store {

namespace {

struct ProcessState {
  bool found = false;
  char state = '?';
  int64_t started = 0;
};

// Fields 3 (state) and 22 (start time) of /proc/<pid>/stat; the command name in field 2 may hold
// spaces and parentheses, so fields are counted from the last ')'.
ProcessState process_state(int64_t pid) {
  ProcessState p;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return p;
  auto close = line.rfind(')');
  if (close == std::string::npos) return p;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int n = 3; n <= 22 && fields >> field; ++n) {
    if (n == 3) p.state = field.empty() ? '?' : field[0];
    if (n == 22) {
      p.started = std::strtoll(field.c_str(), nullptr, 10);
      p.found = true;
    }
  }
  return p;
}

}  // namespace

HolderIdentity new_holder_identity() {
  HolderIdentity me;
  me.pid = getpid();
  me.started = process_state(me.pid).started;
  std::random_device device;
  std::uniform_int_distribution<int64_t> token(1, INT64_MAX);
  me.token = token(device);
  return me;
}

bool holder_alive(int64_t pid, int64_t started) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  ProcessState p = process_state(pid);
  if (!p.found) return true;  // no process information: trust the signal test
  // A process killed but not yet reaped by its parent (zombie) holds nothing any more.
  if (p.state == 'Z' || p.state == 'X') return false;
  return started == 0 || p.started == started;
}

}  // namespace store
