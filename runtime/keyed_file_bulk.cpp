// The keyed-file service's bulk writes and reads, for tools that import, export or search the whole
// file.
//
// A bulk write is a row of short write transactions. Their commits are not synced one by one
// (synchronous = NORMAL, which in WAL mode still keeps the file whole after any crash); the log is
// synced once after the last, so a long import does not wait a thousand times for the disk and yet
// every card is durable when the call returns.
//
// A bulk read A bulk read is one statement and so one read transaction: the cards come from one snapshot of the file. In WAL mode a reader never makes
// a writer wait, so other stations keep storing cards meanwhile (their changes are simply not in
// this snapshot). The key order is made by sorting a scan of the cards table rather than by walking
// the key index: the walk would fetch every card from a page of its own, the scan reads each page
// once, and the sort spills to temporary files, so memory stays flat however large the file.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>

#include "runtime/errors.h"
#include "runtime/keyed_file_impl.h"
#include "runtime/runtime.h"

namespace runtime {

namespace {

// The cache of a bulk write: the key index's pages stay in it from batch to batch, while memory
// stays small.
constexpr const char* kBulkCacheSize = "PRAGMA cache_size = -16384";

// Syncs the write-ahead log of the database at `path`: every frame committed so far reaches the disk.
bool sync_log(const std::string& path) {
  int fd = ::open((path + "-wal").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // no log: every commit went to the database file itself
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

void KeyedFile::add_batches(int batch, const std::function<bool()>& fill,
                            const std::function<void(int64_t)>& committed) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  f.db.exec("PRAGMA synchronous = NORMAL");
  f.db.exec(kBulkCacheSize);
  int64_t added = 0, number = 0;
  bool more = true, stored = true;
  int rc = SQLITE_OK;
  while (more && stored && rc == SQLITE_OK) {
    WriteTransaction tx(f.db);
    if ((rc = tx.begun()) != SQLITE_OK) break;
    int in_batch = 0;
    while (in_batch < batch && (more = fill())) {
      if (!(stored = f.insert_record(number))) break;
      ++in_batch;
    }
    if (!stored) break;
    if ((rc = tx.commit()) != SQLITE_OK) break;
    added += in_batch;
    if (in_batch > 0) committed(added);
  }
  f.db.exec("PRAGMA synchronous = FULL");
  f.db.exec(kCacheSize);
  bool synced = sync_log(f.path);
  if (!stored) return;
  if (rc != SQLITE_OK) {
    f.fail_sql(rc);
    return;
  }
  if (!synced) {
    f.fail(error::kDiskError);
    return;
  }
  f.current = 0;
  f.set_start_position();
  f.succeed();
}

void KeyedFile::read_all(Order order, const std::function<bool()>& take) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  const std::string text = "SELECT " + f.schema.select_list() + " FROM cards NOT INDEXED ORDER BY " +
                           (order == Order::kKey ? f.schema.key_column() + ", recno" : std::string("recno"));
  sql::Statement scan;
  if (int rc = scan.prepare(f.db, text); rc != SQLITE_OK) {
    f.fail_sql(rc);
    return;
  }
  f.current = 0;
  f.set_start_position();
  int rc;
  {
    sql::Query q(scan);
    while ((rc = q.step()) == SQLITE_ROW) {
      f.schema.read_record(q, 2, f.record);
      f.current = q.integer(0);
      if (!take()) {
        rc = SQLITE_DONE;
        break;
      }
    }
  }
  f.current = 0;
  if (rc != SQLITE_DONE) {
    f.fail_sql(rc);
    return;
  }
  f.succeed();
}

}  // namespace runtime
