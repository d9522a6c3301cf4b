// The keyed-file service's writes and record holds. Every write is one BEGIN IMMEDIATE transaction
// (a deferred one that read first could not become a writer in WAL mode once another station had
// written); a hold is taken, and a held record read, in one such transaction. Waiting for a hold
// happens between transactions, through the runtime's pause, so the program stays responsive; it
// never sleeps while holding a database lock.
#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/keyed_file_impl.h"
#include "runtime/runtime.h"

namespace runtime {

namespace {

// How often a station waiting for a held record looks again (hundredths of a second).
constexpr int kHoldPoll = 5;
constexpr int kAdmitsDuplicates = 0x10;

}  // namespace

bool KeyedFile::Impl::read_held(int64_t record_number) {
  const int wait_seconds = rt.hold_wait();
  Deadline patience(rt.clock(), std::max(wait_seconds, 0) * 100);
  for (;;) {
    {
      WriteTransaction tx(db);
      if (int rc = tx.begun(); rc != SQLITE_OK) return fail_sql(rc);
      RecordHolds::Holder holder = RecordHolds::Holder::kNone;
      if (int rc = holds.holder_of(record_number, me, holder); rc != SQLITE_OK) return fail_sql(rc);
      bool waited_enough = wait_seconds > 0 && patience.passed(rt.clock());
      if (holder != RecordHolds::Holder::kLiveOther || waited_enough) {
        sql::Query q(st.by_number);
        int rc = q.bind(1, record_number).step();
        if (rc == SQLITE_DONE) {
          current = 0;
          return fail(error::kRecordNotFound);
        }
        if (rc != SQLITE_ROW) return fail_sql(rc);
        std::vector<char> card(record.begin(), record.end());
        schema.read_record(q, 2, card);
        std::string key(q.text(1));
        if ((rc = holds.take(record_number, me)) != SQLITE_OK) return fail_sql(rc);
        if ((rc = tx.commit()) != SQLITE_OK) return fail_sql(rc);
        std::copy(card.begin(), card.end(), record.begin());
        holding = true;
        current = record_number;
        position_after(record_number, std::move(key));
        return succeed();
      }
    }
    // Wait outside any transaction, so the holder can write and release meanwhile.
    rt.check_break();
    rt.pause(kHoldPoll);
  }
}

void KeyedFile::add() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  WriteTransaction tx(f.db);
  if (int rc = tx.begun(); rc != SQLITE_OK) {
    f.fail_sql(rc);
    return;
  }
  int64_t number = 0;
  if (!f.insert_record(number)) return;
  if (int rc = tx.commit(); rc != SQLITE_OK) {
    f.fail_sql(rc);
    return;
  }
  f.current = number;
  f.position_after(number, f.schema.key_of(f.record));
  f.succeed();
}

void KeyedFile::add_many(const std::function<bool()>& fill) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  WriteTransaction tx(f.db);
  if (int rc = tx.begun(); rc != SQLITE_OK) {
    f.fail_sql(rc);
    return;
  }
  // A bulk load touches index pages all over the file; a larger cache for its duration keeps most of
  // them from being written to the log again and again, and its bound keeps memory flat however
  // many cards are loaded (8 MiB: a million cards load in about ten seconds).
  f.db.exec("PRAGMA cache_size = -8192");
  int64_t number = 0;
  bool stored = true;
  while (stored && fill()) stored = f.insert_record(number);
  int rc = stored ? tx.commit() : SQLITE_OK;
  f.db.exec(kCacheSize);
  if (!stored) return;
  if (rc != SQLITE_OK) {
    f.fail_sql(rc);
    return;
  }
  f.current = 0;
  f.set_start_position();
  f.succeed();
}

bool KeyedFile::Impl::key_refused(const std::string& key, int64_t record_number) {
  if ((decl.key_attributes & kAdmitsDuplicates) != 0) return false;
  sql::Query q(st.key_taken);
  int rc = q.bind(1, key).bind(2, record_number).step();
  if (rc == SQLITE_ROW) return !fail(error::kDuplicateKey);
  if (rc != SQLITE_DONE) return !fail_sql(rc);
  return false;
}

bool KeyedFile::Impl::insert_record(int64_t& number) {
  if (key_refused(schema.key_of(record), 0)) return false;
  {
    sql::Query q(st.insert);
    schema.bind_record(q, record);
    if (int rc = q.run(); rc != SQLITE_OK) return fail_sql(rc);
  }
  number = sqlite3_last_insert_rowid(db.handle());
  // The file has given every number it may: it is full.
  if (number > kLastRecordNumber) return fail(error::kDiskFull);
  return key_written(number);
}

bool KeyedFile::Impl::key_written(int64_t number) {
  // The trigger noted the card for the key check of the next open; this service's own key values
  // are right, so the note goes again in the same transaction.
  sql::Query q(st.checked);
  if (int rc = q.bind(1, number).run(); rc != SQLITE_OK) return fail_sql(rc);
  return true;
}

void KeyedFile::Impl::set_start_position() {
  pos = Position{};
  eof.reset();
  bof.reset();
}

void KeyedFile::put() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  if (f.current == 0) {
    f.fail(error::kRecordNotAvailable);
    return;
  }
  std::string key = f.schema.key_of(f.record);
  {
    WriteTransaction tx(f.db);
    if (int rc = tx.begun(); rc != SQLITE_OK) {
      f.fail_sql(rc);
      return;
    }
    if (f.key_refused(key, f.current)) return;
    {
      sql::Query q(f.st.update);
      f.schema.bind_record(q, f.record);
      q.bind(f.schema.field_count() + 2, f.current);
      if (int rc = q.run(); rc != SQLITE_OK) {
        f.fail_sql(rc);
        return;
      }
    }
    if (sqlite3_changes(f.db.handle()) == 0) {
      f.fail(error::kRecordNotAvailable);
      return;
    }
    if (!f.drop_holds() || !f.key_written(f.current)) return;
    if (int rc = tx.commit(); rc != SQLITE_OK) {
      f.fail_sql(rc);
      return;
    }
  }
  f.holding = false;
  f.position_after(f.current, std::move(key));
  f.succeed();
}

void KeyedFile::remove() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  if (f.current == 0) {
    f.fail(error::kRecordNotAvailable);
    return;
  }
  {
    WriteTransaction tx(f.db);
    if (int rc = tx.begun(); rc != SQLITE_OK) {
      f.fail_sql(rc);
      return;
    }
    {
      sql::Query q(f.st.remove);
      if (int rc = q.bind(1, f.current).run(); rc != SQLITE_OK) {
        f.fail_sql(rc);
        return;
      }
    }
    if (sqlite3_changes(f.db.handle()) == 0) {
      f.fail(error::kRecordNotAvailable);
      return;
    }
    if (!f.drop_holds() || !f.key_written(f.current)) return;
    if (int rc = tx.commit(); rc != SQLITE_OK) {
      f.fail_sql(rc);
      return;
    }
  }
  // The position stays where the card was: the next reads return its neighbours.
  f.holding = false;
  f.current = 0;
  f.eof.reset();
  f.bof.reset();
  f.succeed();
}

bool KeyedFile::Impl::drop_holds() {
  if (!holding) return true;
  if (int rc = holds.drop_all(me); rc != SQLITE_OK) return fail_sql(rc);
  return true;
}

void KeyedFile::hold_next() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  f.hold_pending = true;
  f.succeed();
}

void KeyedFile::release() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  f.hold_pending = false;
  if (f.holding) {
    WriteTransaction tx(f.db);
    int rc = tx.begun();
    if (rc != SQLITE_OK) {
      f.fail_sql(rc);
      return;
    }
    if (!f.drop_holds()) return;
    if ((rc = tx.commit()) != SQLITE_OK) {
      f.fail_sql(rc);
      return;
    }
    f.holding = false;
  }
  f.succeed();
}

}  // namespace runtime
