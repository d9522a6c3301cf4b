// Record holds of the keyed-file service, kept in the file's own holds table so that every station
// on the host sees them: one row per held record with its holder's identity. A holder is a process
// (pid and the process's start time, so a reused pid is not taken for the holder) and one open of
// the file (a random token). Every operation runs inside the caller's write transaction; nothing here
// waits or sleeps. A hold of a process that died counts as no hold.
#pragma once
#include <cstdint>

#include "runtime/card_store.h"
#include "runtime/sqlite_db.h"

namespace runtime {

struct HolderIdentity {
  int64_t pid = 0;
  int64_t started = 0;  // the process's start time in clock ticks since boot, 0 when unknown
  int64_t token = 0;    // distinguishes two opens of the file in one process
};

// This process, with a fresh token.
HolderIdentity new_holder_identity();
// Whether the process that took a hold still runs (same host).
bool holder_alive(int64_t pid, int64_t started);

class RecordHolds {
 public:
  int prepare(const sql::Connection& db);
  void finalize();

  int holder_of(int64_t record_number, const HolderIdentity& me, Holder& holder);
  // Takes the hold (replacing whoever had it) and drops every other hold of `me`: a station holds
  // one record of a file at a time.
  int take(int64_t record_number, const HolderIdentity& me);
  int drop(int64_t record_number, const HolderIdentity& me);
  int drop_all(const HolderIdentity& me);

 private:
  sql::Statement find_, take_, drop_others_, drop_one_, drop_all_;
};

}  // namespace runtime
