// The holds table of an SQLite file.
#include "store/sqlite/sqlite_holds.h"

#include <sqlite3.h>

#include <ctime>
#include <string>

namespace store {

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

}  // namespace store
