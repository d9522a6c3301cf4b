// Record holds of the keyed-file service, kept in the file's own holds table so that every station
// on the host sees them: one row per held record with its holder's identity. A holder is a process
// (pid and the process's start time, so a reused pid is not taken for the holder) and one open of
// the file (a random token). Every operation runs inside the caller's write transaction; nothing here
// waits or sleeps. A hold of a process that died counts as no hold.
#pragma once
#include <cstdint>

#include "store/card_store.h"
#include "store/holder.h"
#include "store/sqlite/sqlite_db.h"

namespace store {

class RecordHolds {
 public:
  [[nodiscard]] int prepare(const sql::Connection& db);
  void finalize();

  [[nodiscard]] int holder_of(int64_t record_number, const HolderIdentity& me, Holder& holder);
  // Takes the hold (replacing whoever had it) and drops every other hold of `me`: a station holds
  // one record of a file at a time.
  [[nodiscard]] int take(int64_t record_number, const HolderIdentity& me);
  [[nodiscard]] int drop(int64_t record_number, const HolderIdentity& me);
  [[nodiscard]] int drop_all(const HolderIdentity& me);

 private:
  sql::Statement find_, take_, drop_others_, drop_one_, drop_all_;
};

}  // namespace store
