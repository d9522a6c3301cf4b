// The holds table and the liveness test of a holder process. A holder is never signalled: kill with
// signal 0 only asks whether it exists.
#include "runtime/record_holds.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace runtime {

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

int RecordHolds::prepare(const sql::Connection& db) {
  // The statement that takes a hold names every column of the table, so preparing it at the open
  // checks the table; the others use some of the same columns and are prepared when first used.
  find_.prepare_later(db, "SELECT pid, started, token FROM holds WHERE recno = ?1");
  drop_others_.prepare_later(db, "DELETE FROM holds WHERE token = ?1 AND recno <> ?2");
  drop_one_.prepare_later(db, "DELETE FROM holds WHERE token = ?1 AND recno = ?2");
  drop_all_.prepare_later(db, "DELETE FROM holds WHERE token = ?1");
  return take_.prepare(db, "INSERT OR REPLACE INTO holds(recno, pid, started, token, since) VALUES (?1, ?2, ?3, ?4, ?5)");
}

void RecordHolds::finalize() {
  for (sql::Statement* s : {&find_, &take_, &drop_others_, &drop_one_, &drop_all_}) s->finalize();
}

int RecordHolds::holder_of(int64_t record_number, const HolderIdentity& me, Holder& holder) {
  sql::Query q(find_);
  int rc = q.bind(1, record_number).step();
  if (rc == SQLITE_DONE) {
    holder = Holder::kNone;
    return SQLITE_OK;
  }
  if (rc != SQLITE_ROW) return rc;
  if (q.integer(2) == me.token) holder = Holder::kOurs;
  else holder = holder_alive(q.integer(0), q.integer(1)) ? Holder::kLiveOther : Holder::kDeadOther;
  return SQLITE_OK;
}

int RecordHolds::take(int64_t record_number, const HolderIdentity& me) {
  {
    sql::Query q(drop_others_);
    if (int rc = q.bind(1, me.token).bind(2, record_number).run(); rc != SQLITE_OK) return rc;
  }
  sql::Query q(take_);
  q.bind(1, record_number).bind(2, me.pid).bind(3, me.started).bind(4, me.token);
  return q.bind(5, static_cast<int64_t>(std::time(nullptr))).run();
}

int RecordHolds::drop(int64_t record_number, const HolderIdentity& me) {
  sql::Query q(drop_one_);
  return q.bind(1, me.token).bind(2, record_number).run();
}

int RecordHolds::drop_all(const HolderIdentity& me) {
  sql::Query q(drop_all_);
  return q.bind(1, me.token).run();
}

}  // namespace runtime
