// The SQLite engine's reads and writes. Every read is one statement and so its own short read
// transaction; the statement is reset before the call returns (sql::Query), so no snapshot or lock
// outlives the call.
#include <sqlite3.h>

#include <utility>

#include "store/file_errors.h"
#include "store/sqlite/sqlite_store.h"

namespace store {

namespace {

// The page cache of one connection while a bulk load runs, in KiB (negative: a size rather than a
// page count): the key index's pages stay in it from batch to batch, while memory stays small.
constexpr const char* kBulkCacheSize = "PRAGMA cache_size = -8192";

}  // namespace

Status SqliteStore::walk(const Position& p, bool forward, std::span<char> record, std::optional<Position>& card,
                         bool* more) {
  if (Status seen = see_writers(); !seen.ok()) return seen;
  sql::Statement& s = p.start ? (forward ? st_.first : st_.last)
                      : forward ? (p.next_inclusive ? st_.forward_from : st_.forward_after)
                                : (p.previous_inclusive ? st_.backward_from : st_.backward_before);
  // The walk along the index finds the card and the one beyond it; while it is still active the card
  // itself is fetched by number, in the same read transaction and so from the same snapshot.
  sql::Query walk(s);
  if (!p.start) walk.bind(1, p.key).bind(2, p.record_number);
  int rc = walk.step();
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) return failed(rc);
  int64_t number = walk.integer(0);
  if (!in_range(number)) return number_out_of_range();
  // A key value another tool made something other than text cannot be placed in key order.
  if (!walk.is_text(1)) return {error::kRebuildKeys, {}};
  Position found{false, std::string(walk.text(1)), number, false, false};
  if (more != nullptr) {
    rc = walk.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failed(rc);
    *more = rc == SQLITE_ROW;
  }
  if (!record.empty()) {
    sql::Query q(st_.by_number);
    rc = q.bind(1, number).step();
    if (rc != SQLITE_ROW) return failed(rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
    schema_.read_record(q, 2, record);
  }
  card = std::move(found);
  return {};
}

Status SqliteStore::read(int64_t number, std::span<char> record, std::optional<std::string>& key, std::string* kept) {
  if (Status seen = see_writers(); !seen.ok()) return seen;
  sql::Query q(kept != nullptr ? st_.by_number_kept : st_.by_number);
  int rc = q.bind(1, number).step();
  if (rc == SQLITE_DONE) return {};
  if (rc != SQLITE_ROW) return failed(rc);
  schema_.read_record(q, 2, record);
  if (kept != nullptr) kept->assign(q.text(2 + schema_.field_count()));
  key = std::string(q.text(1));
  return {};
}

Status SqliteStore::scan(ReadOrder order, std::span<char> record, std::string* kept, const RowFilter& wanted,
                         const std::function<bool(int64_t)>& take) {
  if (Status seen = see_writers(); !seen.ok()) return seen;
  return unchanged_since_read_began(scan_cards(order, record, kept, wanted, take));
}

Status SqliteStore::scan_cards(ReadOrder order, std::span<char> record, std::string* kept, const RowFilter& wanted,
                               const std::function<bool(int64_t)>& take) {
  // One statement, so one snapshot. The key order is made by sorting a scan of the cards table
  // rather than by walking the key index: the walk would fetch every card from a page of its own,
  // the scan reads each page once, and the sort spills to temporary files, so memory stays flat
  // however large the file. In WAL mode the reader never makes a writer wait.
  // The kept properties come from the same snapshot, which the read transaction keeps from here on;
  // a file that keeps none (most) is read without looking for them card by card.
  struct Reads {
    SqliteStore& store;
    bool began;
    ~Reads() {
      if (began) store.end_reads();
    }
  } reads{*this, kept != nullptr && begin_reads()};
  bool join_kept = kept != nullptr;
  if (kept != nullptr) {
    sql::Statement any;
    if (int rc = any.prepare(db_, "SELECT 1 FROM kept LIMIT 1"); rc != SQLITE_OK) return failed(rc);
    sql::Query q(any);
    int rc = q.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failed(rc);
    join_kept = rc == SQLITE_ROW;
  }
  const std::string text = "SELECT " + schema_.select_list() +
                           (kept != nullptr ? std::string(", ") + (join_kept ? kKeptColumn : "''") : std::string()) +
                           " FROM cards NOT INDEXED" + (join_kept ? kKeptJoin : "") + " ORDER BY " +
                           (order == ReadOrder::kKey ? schema_.key_column() + ", cards.recno" : std::string("cards.recno"));
  // Two helper threads sort beside the reading one (a million cards: 2.1 s of sorting becomes 1.2 s,
  // for 4 MB more memory); the connection sorts alone again once the scan is over.
  struct SortHelpers {
    sql::Connection& db;
    explicit SortHelpers(sql::Connection& d, bool on) : db(d) {
      db.exec_best_effort(on ? "PRAGMA threads = 2" : "PRAGMA threads = 0");
    }
    ~SortHelpers() { db.exec_best_effort("PRAGMA threads = 0"); }
  } helpers(db_, order == ReadOrder::kKey);
  sql::Statement statement;
  if (int rc = statement.prepare(db_, text); rc != SQLITE_OK) return failed(rc);
  int rc;
  {
    sql::Query q(statement);
    const int kept_column = 2 + schema_.field_count();
    std::vector<std::string_view> fields(static_cast<std::size_t>(kept_column - 2 + (kept != nullptr ? 1 : 0)));
    while ((rc = q.step()) == SQLITE_ROW) {
      if (wanted) {
        for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = q.text(static_cast<int>(i) + 2);
        if (!wanted(fields)) continue;
      }
      schema_.read_record(q, 2, record);
      if (kept != nullptr) kept->assign(q.text(kept_column));
      if (!take(q.integer(0))) return {};
    }
  }
  return rc == SQLITE_DONE ? Status{} : failed(rc);
}

Status SqliteStore::key_taken(const std::string& key, int64_t except, bool& taken) {
  sql::Query q(st_.key_taken);
  int rc = q.bind(1, key).bind(2, except).step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failed(rc);
  taken = rc == SQLITE_ROW;
  return {};
}

Status SqliteStore::insert(std::span<const char> record, int64_t& number) {
  {
    sql::Query q(st_.insert);
    schema_.bind_record(q, record, bound_);
    if (int rc = q.run(); rc != SQLITE_OK) return failed(rc);
  }
  number = sqlite3_last_insert_rowid(db_.handle());
  // A bulk load writes with this connection's triggers off, so it left no note to take back.
  return bulk_ ? Status{} : key_written(number);
}

Status SqliteStore::update(int64_t number, std::span<const char> record, bool& found) {
  {
    sql::Query q(st_.update);
    schema_.bind_record(q, record, bound_);
    q.bind(schema_.field_count() + 2, number);
    if (int rc = q.run(); rc != SQLITE_OK) return failed(rc);
  }
  found = sqlite3_changes(db_.handle()) != 0;
  return found ? key_written(number) : Status{};
}

Status SqliteStore::erase(int64_t number, bool& found) {
  {
    sql::Query q(st_.remove);
    if (int rc = q.bind(1, number).run(); rc != SQLITE_OK) return failed(rc);
  }
  found = sqlite3_changes(db_.handle()) != 0;
  if (!found) return {};
  if (Status s = write_kept(number, {}); !s.ok()) return s;
  return key_written(number);
}

Status SqliteStore::write_kept(int64_t number, std::string_view kept) {
  sql::Query q(kept.empty() ? st_.remove_kept : st_.write_kept);
  q.bind(1, number);
  if (!kept.empty()) q.bind_kept(2, kept);
  int rc = q.run();
  return rc == SQLITE_OK ? Status{} : failed(rc);
}

Status SqliteStore::sync_links(const std::function<void(const SyncLink&)>& take) {
  sql::Query q(st_.links);
  SyncLink link;
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    link.number = q.integer(0);
    link.href = q.text(1);
    link.uid = q.text(2);
    link.etag = q.text(3);
    link.base = q.text(4);
    take(link);
  }
  return rc == SQLITE_DONE ? Status{} : failed(rc);
}

Status SqliteStore::sync_setting(std::string_view name, std::string& value) {
  sql::Query q(st_.setting);
  int rc = q.bind(1, name).step();
  value = rc == SQLITE_ROW ? std::string(q.text(0)) : std::string();
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? Status{} : failed(rc);
}

Status SqliteStore::write_sync_link(const SyncLink& link) {
  sql::Query q(st_.write_link);
  int rc = q.bind(1, link.number).bind(2, link.href).bind(3, link.uid).bind(4, link.etag).bind(5, link.base).run();
  return rc == SQLITE_OK ? Status{} : failed(rc);
}

Status SqliteStore::erase_sync_link(int64_t number) {
  sql::Query q(st_.erase_link);
  int rc = q.bind(1, number).run();
  return rc == SQLITE_OK ? Status{} : failed(rc);
}

Status SqliteStore::write_sync_setting(std::string_view name, std::string_view value) {
  sql::Query q(st_.write_setting);
  int rc = q.bind(1, name).bind(2, value).run();
  return rc == SQLITE_OK ? Status{} : failed(rc);
}

Status SqliteStore::key_written(int64_t number) {
  // The trigger noted the card for the key check of the next open; this service's own key values
  // are right, so the note goes again in the same transaction.
  sql::Query q(st_.checked);
  if (int rc = q.bind(1, number).run(); rc != SQLITE_OK) return failed(rc);
  return {};
}

const HolderIdentity& SqliteStore::me() {
  if (!me_) me_ = new_holder_identity();
  return *me_;
}

Status SqliteStore::holder_of(int64_t number, Holder& holder) {
  int rc = holds_.holder_of(number, me(), holder);
  return rc == SQLITE_OK ? Status{} : failed(rc);
}

Status SqliteStore::take_hold(int64_t number) {
  int rc = holds_.take(number, me());
  return rc == SQLITE_OK ? Status{} : failed(rc);
}

Status SqliteStore::drop_holds() {
  int rc = holds_.drop_all(me());
  return rc == SQLITE_OK ? Status{} : failed(rc);
}

// During a bulk load commits are not synced one by one (synchronous = NORMAL, which in WAL mode
// still keeps the file whole after any crash); flush() syncs the log once after the last, so a long
// import does not wait a thousand times for the disk and yet every card is durable at its end.
// The cards it adds are not noted for the key check either: the triggers that note a card written
// by another tool are off for this connection alone (other stations' stay on), as this service's
// own key values are right. Each insert saves the note and its removal.
void SqliteStore::bulk_load(bool on) {
  bulk_ = on;
  sqlite3_db_config(db_.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, on ? 0 : 1, nullptr);
  db_.exec_best_effort(on ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = FULL");
  db_.exec_best_effort(on ? kBulkCacheSize : kCacheSize);
}

// The log is synced through SQLite's own handle of it: a descriptor of our own, once closed, would
// drop every lock this process holds on the log's files.
Status SqliteStore::flush() {
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db_.handle(), "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || log == nullptr ||
      log->pMethods == nullptr)
    return {};  // no log open: every commit went to the database file itself, synced
  int rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
  return rc == SQLITE_OK ? Status{} : failed(rc);
}

}  // namespace store
