// Opening an SQLite keyed file this station may read but not write: a file without write permission,
// or one in a directory without it (or on a read-only file system). Every write is then refused with
// kFileReadOnly before SQLite is asked, and nothing is ever made beside the file.
//
// A file in WAL mode keeps its log (-wal) and the log's index in shared memory (-shm) beside it, and
// a connection that finds them missing makes them, a read-only one too, which then cannot remove them
// as it ends: they would stay behind as this user's, in the way of the stations that write. So:
// - While a station has the file open, its -wal and -shm are there: the reader uses them, read-only,
//   and sees every card that station stores. A connection in WAL mode keeps a shared lock on the
//   file while it is open, which would keep the last station to leave from removing them; so the
//   reader closes its connection whenever its batch of reads ends (the program waits for a key) and
//   opens the file anew at its next read.
// - While none has, the file is opened as unchanging (SQLite's `immutable`): no lock and no file
//   beside it. Before each read it looks whether a station has begun writing since (its -wal and -shm
//   are there, or the file itself changed) and then opens the file anew, the first way once they are
//   there. A whole-file read during which the file itself changed fails rather than answer from
//   pages of two versions of it.
// While it decides which way to open, the reader holds a shared lock on the file through SQLite's
// file layer, so that a station that ends cannot remove its -wal and -shm between the look and the
// open. A file in rollback-journal mode needs nothing beside it to be read. A file of an older format
// is refused: bringing it up to this program's format takes writing.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "store/file_errors.h"
#include "store/file_format.h"
#include "store/sqlite/sqlite_store.h"
#include "store/sqlite/sqlite_vfs_file.h"

namespace store {

namespace {

// What refuses a file in WAL mode whose log holds something but has no index beside it: only a
// station that may write can rebuild the index and bring the log's cards into the file.
constexpr const char* kLogNeedsWriter = "FILE IS READ-ONLY AND ITS LOG NEEDS A STATION THAT MAY WRITE IT";
// What fails a whole-file read of an unchanging file that a station changed meanwhile.
constexpr const char* kChangedWhileRead = "THE FILE CHANGED WHILE IT WAS READ; READ IT AGAIN";

// What refuses a file of an older format, which only a station that may write can bring up to this
// program's format.
std::string older_format_text(int found) {
  return "FILE IS READ-ONLY AND OF AN OLDER FORMAT (FILE FORMAT " + std::to_string(found) + ", THIS PROGRAM WRITES " +
         std::to_string(kFileFormat) + ")";
}

// The file's name as an SQLite URI with `parameter`: "%", "?" and "#" escaped, an absolute path after
// an empty authority.
std::string uri_of(const std::string& path, const char* parameter) {
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  return uri + "?" + parameter;
}

struct SideFiles {
  bool wal = false, shm = false;
  off_t wal_size = 0;
};

SideFiles side_files_of(const std::string& path) {
  SideFiles side;
  struct stat info {};
  if (stat((path + "-wal").c_str(), &info) == 0) {
    side.wal = true;
    side.wal_size = info.st_size;
  }
  side.shm = stat((path + "-shm").c_str(), &info) == 0;
  return side;
}

}  // namespace

bool SqliteStore::Stamp::operator==(const Stamp& other) const {
  auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  return device == other.device && inode == other.inode && size == other.size && same(modified, other.modified) &&
         same(changed, other.changed);
}

std::optional<SqliteStore::Stamp> SqliteStore::stamp() const {
  struct stat info {};
  if (stat(path_.c_str(), &info) != 0) return std::nullopt;
  return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

Status SqliteStore::open_read_only(bool wal) {
  const char* parameter = "mode=ro";
  std::optional<Stamp> unchanging;
  sql::VfsFile guard;
  if (wal) {
    int rc = guard.open(path_);
    if (rc == SQLITE_OK) rc = guard.lock_shared(kBusyTimeout);
    if (rc != SQLITE_OK) return {sql::file_error_code(rc, 0), {}};
    const SideFiles side = side_files_of(path_);
    if (!side.wal || !side.shm) {
      if (side.wal && side.wal_size > 0) return {error::kFileReadOnly, kLogNeedsWriter};
      unchanging = stamp();
      if (!unchanging) return {error::kFileNotFound, {}};
      parameter = "immutable=1";
    }
  }
  int rc = db_.open(uri_of(path_, parameter), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  if (rc != SQLITE_OK) {
    Status s = failed(rc);
    close_connection();
    return s;
  }
  harden(db_);
  // The checks' read transaction takes the connection's own shared lock, which it keeps in WAL mode
  // while it is open; the guard's goes when this returns.
  Status s = checks_pass(false);
  // A file of an older format is brought up to this one's when opened, which takes writing.
  if (s.ok() && format_ < kFileFormat) s = {error::kFileReadOnly, older_format_text(format_)};
  for (const char* pragma : {kCacheSize, "PRAGMA mmap_size = 0"})
    if (s.ok() && (rc = db_.exec(pragma)) != SQLITE_OK) s = failed(rc);
  if (s.ok() && !prepare_statements()) s = {error::kFileMismatch, {}};
  if (!s.ok()) {
    close_connection();
    return s;
  }
  me_.reset();
  read_only_ = true;
  unchanging_ = unchanging;
  return {};
}

Status SqliteStore::see_writers() {
  if (!reopen_pending_) {
    if (!unchanging_ || sqlite3_get_autocommit(db_.handle()) == 0) return {};
    const SideFiles side = side_files_of(path_);
    if (!(side.wal && side.shm) && stamp() == unchanging_) return {};
    reopen_pending_ = true;
    close_connection();
  }
  // Opened anew, with every check of an open. The file stays open for the program meanwhile: after a
  // new open that failed, the next read tries again.
  Status s = open(false);
  if (s.ok()) reopen_pending_ = false;
  return s;
}

void SqliteStore::let_go_while_waiting() {
  if (!read_only_ || unchanging_ || !db_.is_open()) return;
  close_connection();
  reopen_pending_ = true;
}

Status SqliteStore::unchanged_since_read_began(const Status& read) const {
  if (!unchanging_ || stamp() == unchanging_) return read;
  return {error::kDiskError, kChangedWhileRead};
}

}  // namespace store
