// Bringing an SQLite keyed file into use: creating it, opening it for shared use with the checks of
// its declaration and key, rebuilding the key, closing it.
//
// A file is looked at before SQLite may change anything: its first 16 bytes must be the SQLite
// header, and the connection must find this service's tables, the program's declaration and cards
// numbered as this service numbers them before it writes or configures anything, so a foreign or
// refused file is left byte for byte as it was, with no side file beside it. A new file is built
// under a temporary name and linked into place, so another station never sees a half-made file.
//
// The database runs in WAL mode: readers never wait for the writer and a write is one short
// transaction. WAL relies on shared memory, so it serves stations on one host; stations on several
// hosts sharing the file over a network file system would need the rollback journal instead.
// synchronous = FULL: every committed card is on disk before the write returns, so not even a power
// loss loses a card a person has just stored; in WAL mode this costs one sync of the log per write.
// A file this station may read but not write opens read-only (sqlite_read_only.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <memory>
#include <string_view>

#include "pc/code_page_437.h"
#include "store/file_errors.h"
#include "store/file_format.h"
#include "store/sqlite/sqlite_store.h"
#include "store/sqlite/sqlite_vfs_file.h"

namespace store {

namespace {

constexpr char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
// The header bytes read on open: the magic text, and the file format's write and read versions
// (2 and 2 for a file in WAL mode).
constexpr int kWriteVersion = 18, kReadVersion = 19, kHeaderBytes = 20;

std::string directory_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int code_of_errno(int e, bool directory) {
  switch (e) {
    case ENOENT: return directory ? error::kPathNotFound : error::kFileNotFound;
    case ENOTDIR: return error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return error::kAccessDenied;
    case EEXIST: return error::kFileExists;
    case ENOSPC:
    case EDQUOT: return error::kDiskFull;
    case EMFILE:
    case ENFILE: return error::kTooManyFiles;
    default: return error::kDiskError;
  }
}

// The errno of a refused access() that means the file may be read but not written.
bool denies_writing(int e) { return e == EACCES || e == EPERM || e == EROFS; }

int configure_connection(sql::Connection& db) {
  harden(db);
  for (const char* pragma : {kCacheSize, "PRAGMA mmap_size = 0", "PRAGMA synchronous = FULL"})
    if (int rc = db.exec(pragma); rc != SQLITE_OK) return rc;
  // The mode is stored in the file; this only puts it back if another tool changed it. When another
  // connection prevents the change the file keeps working in its present mode, so the result is not
  // an error.
  db.exec_best_effort("PRAGMA journal_mode = WAL");
  return SQLITE_OK;
}

constexpr const char* kSideFiles[] = {"", "-wal", "-shm", "-journal"};

std::string link_target(const std::string& path) {
  char target[4096];
  ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?");
}

void remove_with_side_files(const std::string& path) {
  for (const char* suffix : kSideFiles) unlink((path + suffix).c_str());
}

std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process that built a file named "<path>-new-<pid>-<n>[side file suffix]", given the part
// after "-new-"; 0 when the name is not one that create() makes.
int64_t builder_of(std::string_view rest) {
  auto digits = [&rest]() {
    std::size_t n = 0;
    while (n < rest.size() && n < 19 && rest[n] >= '0' && rest[n] <= '9') ++n;
    std::string_view d = rest.substr(0, n);
    rest.remove_prefix(n);
    return d;
  };
  std::string_view pid = digits();
  if (pid.empty() || pid.size() > 10 || !rest.starts_with('-')) return 0;
  rest.remove_prefix(1);
  if (digits().empty()) return 0;
  if (std::none_of(std::begin(kSideFiles), std::end(kSideFiles), [&](const char* s) { return rest == s; })) return 0;
  int64_t number = 0;
  for (char c : pid) number = number * 10 + (c - '0');
  return number;
}

// A create killed before it linked its file into place leaves the file it was building (and its
// side files) behind. Those of processes that no longer run are removed; a live process may still
// be building, so its files stay.
void clear_abandoned_builds(const std::string& path) {
  const std::string prefix = base_name(path) + "-new-";
  DIR* dir = opendir(directory_of(path).c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    int64_t pid = builder_of(name.substr(prefix.size()));
    if (pid > 0 && !holder_alive(pid, 0)) unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

}  // namespace

// Settings every connection gets, foreign file or not: no trust in SQL stored in the file (views or
// triggers calling functions), no writes to the schema through pragmas, and waiting rather than
// failing while another station holds a lock (also while one recovers the log after a crash).
void harden(sql::Connection& db) {
  sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_busy_timeout(db.handle(), kBusyTimeout);
}

SqliteStore::SqliteStore(std::string path, FileDeclaration declaration)
    : path_(std::move(path)), decl_(std::move(declaration)), schema_(decl_) {}

// The file and its side files by what they are (device and inode, so a link or another spelling of
// the name is found), and by their names in the file's directory, since a side file comes and goes
// with the connections.
bool SqliteStore::stored_at(const std::string& path) const {
  auto same = [](const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; };
  struct stat target {}, directory {}, target_directory {};
  const bool exists = stat(path.c_str(), &target) == 0;
  const bool same_directory = stat(directory_of(path_).c_str(), &directory) == 0 &&
                              stat(directory_of(path).c_str(), &target_directory) == 0 &&
                              same(directory, target_directory);
  for (const char* suffix : kSideFiles) {
    const std::string own = path_ + suffix;
    if (same_directory && base_name(path) == base_name(own)) return true;
    struct stat st {};
    if (exists && stat(own.c_str(), &st) == 0 && same(st, target)) return true;
  }
  return false;
}

Status SqliteStore::failed(int sqlite_result) const {
  // SQLite's words as they were when the call failed: a reset or rollback since has replaced its own.
  const sql::Connection::Failure& failure = db_.last_failure();
  bool described = failure.code == sqlite_result && !failure.message.empty();
  int code = sql::file_error_code(sqlite_result, described ? failure.system_errno : db_.system_errno());
  // A failure without a code of its own keeps SQLite's words, which say what is wrong; they become
  // code page 437 like every text of the screen.
  std::string text = code == error::kFileDamaged && (sqlite_result & 0xFF) != SQLITE_CORRUPT && described
                         ? std::string(file_error_message(code)) + ": " + pc::utf8_to_cp437(failure.message)
                         : std::string();
  return {code, std::move(text)};
}

Status SqliteStore::probe_existing(Access& mode, bool& wal) {
  struct stat info {};
  if (stat(path_.c_str(), &info) != 0) {
    int e = errno;
    struct stat dir {};
    bool directory_missing = e == ENOENT && stat(directory_of(path_).c_str(), &dir) != 0;
    return {code_of_errno(e, directory_missing), {}};
  }
  if (!S_ISREG(info.st_mode)) return {error::kNotADataFile, {}};
  if (access(path_.c_str(), R_OK) != 0) return {code_of_errno(errno, false), {}};
  // The header is read through SQLite's own file layer, never by a descriptor of our own: closing
  // that, in a process that already has a connection to the file, would drop the connection's locks.
  char header[kHeaderBytes] = {};
  sql::VfsFile file;
  int rc = file.open(path_);
  if (rc == SQLITE_OK) rc = file.read(header, sizeof header);
  file.close();
  if (rc != SQLITE_OK) return {rc == SQLITE_IOERR_SHORT_READ ? error::kNotADataFile : sql::file_error_code(rc, 0), {}};
  if (std::memcmp(header, kSqliteHeader, sizeof kSqliteHeader) != 0) return {error::kNotADataFile, {}};
  wal = header[kWriteVersion] == 2 && header[kReadVersion] == 2;
  // Stations change the file, and SQLite keeps its log and shared memory beside it: without the right
  // to write both the file and its directory, the file can only be read.
  const bool writable_file = access(path_.c_str(), R_OK | W_OK) == 0;
  if (!writable_file && !denies_writing(errno)) return {code_of_errno(errno, false), {}};
  const bool writable_directory = access(directory_of(path_).c_str(), W_OK | X_OK) == 0;
  if (!writable_directory && !denies_writing(errno)) return {code_of_errno(errno, true), {}};
  mode = writable_file && writable_directory ? Access::kReadWrite : Access::kReadOnly;
  return {};
}

Status SqliteStore::open(bool for_rebuild) {
  Access mode = Access::kReadWrite;
  bool wal = false;
  if (Status s = probe_existing(mode, wal); !s.ok()) return s;
  if (mode == Access::kReadOnly) return for_rebuild ? Status{error::kFileReadOnly, {}} : open_read_only(wal);
  if (!for_rebuild) clear_abandoned_builds(path_);
  // One connection, writable but writing nothing until every check has passed: the checks run in
  // one read transaction, and only then is the connection configured (which may set the journal
  // mode). Closing it after a refusal, as the last connection to the file, also removes the log and
  // shared-memory files SQLite made beside it; a read-only connection would leave them behind.
  int rc = db_.open(path_, SQLITE_OPEN_READWRITE);
  if (rc != SQLITE_OK) {
    Status s = failed(rc);
    close_connection();
    return s;
  }
  harden(db_);
  Status s = checks_pass(for_rebuild);
  if (s.ok() && (rc = configure_connection(db_)) != SQLITE_OK) s = failed(rc);
  if (s.ok() && format_ < kFileFormat) s = upgrade();
  // With the declaration equal, a statement that does not prepare means the cards table itself was
  // altered: the file no longer matches the program.
  if (s.ok() && !for_rebuild && !prepare_statements()) s = {error::kFileMismatch, {}};
  if (!s.ok()) {
    close_connection();
    return s;
  }
  me_.reset();
  read_only_ = false;
  unchanging_.reset();
  return {};
}

Status SqliteStore::checks_pass(bool for_rebuild) {
  if (int rc = db_.exec("BEGIN"); rc != SQLITE_OK) return failed(rc);
  Status s = checks_in_transaction(for_rebuild);
  // A read transaction: ending it cannot lose anything, whatever the checks found.
  end_read_transaction();
  return s;
}

Status SqliteStore::checks_in_transaction(bool for_rebuild) {
  FileSchema::Kind kind = FileSchema::Kind::kForeign;
  if (int rc = schema_.kind(db_, kind); rc != SQLITE_OK) return failed(rc);
  if (kind == FileSchema::Kind::kForeign) return {error::kNotADataFile, {}};
  // Before anything else is judged: a newer format may have changed anything.
  if (int rc = schema_.read_format(db_, format_); rc != SQLITE_OK) return failed(rc);
  if (format_ > kFileFormat) return {error::kFileMismatch, newer_format_text(format_)};
  FileDeclaration stored;
  bool well_formed = false;
  if (int rc = schema_.read_declaration(db_, stored, well_formed); rc != SQLITE_OK) return failed(rc);
  if (!well_formed || !(stored == decl_)) return {error::kFileMismatch, {}};
  FileSchema::Numbering numbering = FileSchema::Numbering::kGood;
  if (int rc = schema_.check_numbering(db_, numbering); rc != SQLITE_OK) return failed(rc);
  if (numbering == FileSchema::Numbering::kNotUnique) return {error::kFileMismatch, {}};
  if (numbering == FileSchema::Numbering::kOutOfRange) return {error::kFileDamaged, kNumberOutOfRange};
  if (for_rebuild) return {};
  FileSchema::KeyState state = FileSchema::KeyState::kGood;
  if (int rc = schema_.check_key(db_, state); rc != SQLITE_OK) return failed(rc);
  if (state == FileSchema::KeyState::kOtherLayout) return {error::kKeyMismatch, {}};
  if (state == FileSchema::KeyState::kStale) return {error::kRebuildKeys, {}};
  return {};
}

// Another station may have brought the file up since the checks: the format is read again under
// the write lock, and only the steps still missing are taken.
Status SqliteStore::upgrade() {
  if (int rc = db_.exec("BEGIN IMMEDIATE"); rc != SQLITE_OK) return failed(rc);
  int format = 0;
  int rc = schema_.read_format(db_, format);
  if (rc == SQLITE_OK && format < kFileFormat) rc = schema_.upgrade(db_, format);
  if (rc == SQLITE_OK) rc = db_.exec("COMMIT");
  if (rc != SQLITE_OK) {
    Status s = failed(rc);
    db_.exec_best_effort("ROLLBACK");
    return s;
  }
  format_ = kFileFormat;
  return {};
}

bool SqliteStore::prepare_statements() {
  const std::string& sel = schema_.select_list();
  const std::string& key = schema_.key_column();
  // The walks in key order read only the index (key value, record number); the card is then read by
  // its number.
  const std::string walk = "recno, " + key;
  const std::string order = " ORDER BY " + key + ", recno LIMIT 2";
  const std::string reverse = " ORDER BY " + key + " DESC, recno DESC LIMIT 2";
  // Cards with the position's key value, by record number, then the cards of the following values.
  // Both halves walk the index (key value, record number) from the position, however many cards
  // share a last name.
  auto forward = [&](const char* op) {
    return "SELECT * FROM (SELECT " + walk + " FROM cards WHERE " + key + " = ?1 AND recno " + op +
           " ?2 ORDER BY recno LIMIT 2) UNION ALL SELECT * FROM (SELECT " + walk + " FROM cards WHERE " + key +
           " > ?1" + order + ") LIMIT 2";
  };
  auto backward = [&](const char* op) {
    return "SELECT * FROM (SELECT " + walk + " FROM cards WHERE " + key + " = ?1 AND recno " + op +
           " ?2 ORDER BY recno DESC LIMIT 2) UNION ALL SELECT * FROM (SELECT " + walk + " FROM cards WHERE " + key +
           " < ?1" + reverse + ") LIMIT 2";
  };
  // The first walk and the read by number name every column of the cards table, so preparing them
  // now checks the table against the declaration; the others use the same columns (the key-check
  // table's is checked with the key) and are prepared when first used, so the first screen does not
  // wait for statements that only writes, or walks in other directions, need.
  struct Text {
    sql::Statement* statement;
    std::string text;
    bool now;
  };
  const Text statements[] = {
      {&st_.first, "SELECT " + walk + " FROM cards" + order, true},
      {&st_.by_number, "SELECT " + sel + " FROM cards WHERE recno = ?1", true},
      // Prepared now, so a file without the table of its format does not match the program.
      {&st_.by_number_kept, "SELECT " + sel + ", " + kKeptOfCard + " FROM cards WHERE recno = ?1", true},
      {&st_.write_kept, "INSERT OR REPLACE INTO kept(recno, properties) VALUES (?1, ?2)", false},
      {&st_.remove_kept, "DELETE FROM kept WHERE recno = ?1", false},
      {&st_.links, "SELECT recno, href, uid, etag, base FROM sync_cards", false},
      {&st_.setting, "SELECT value FROM sync_settings WHERE name = ?1", false},
      {&st_.write_link, "INSERT OR REPLACE INTO sync_cards(recno, href, uid, etag, base) VALUES (?1, ?2, ?3, ?4, ?5)",
       false},
      {&st_.erase_link, "DELETE FROM sync_cards WHERE recno = ?1", false},
      {&st_.write_setting, "INSERT OR REPLACE INTO sync_settings(name, value) VALUES (?1, ?2)", false},
      {&st_.last, "SELECT " + walk + " FROM cards" + reverse, false},
      {&st_.forward_from, forward(">="), false},
      {&st_.forward_after, forward(">"), false},
      {&st_.backward_from, backward("<="), false},
      {&st_.backward_before, backward("<"), false},
      {&st_.insert, schema_.insert_sql(), false},
      {&st_.update, schema_.update_sql(), false},
      {&st_.remove, "DELETE FROM cards WHERE recno = ?1", false},
      {&st_.key_taken, "SELECT 1 FROM cards WHERE " + key + " = ?1 AND recno <> ?2 LIMIT 1", false},
      {&st_.checked, "DELETE FROM key_check WHERE recno = ?1", false},
  };
  for (const Text& s : statements) {
    if (!s.now) s.statement->prepare_later(db_, s.text);
    else if (s.statement->prepare(db_, s.text) != SQLITE_OK) return false;
  }
  return holds_.prepare(db_) == SQLITE_OK;
}

void SqliteStore::close() {
  close_connection();
  read_only_ = false;
  unchanging_.reset();
  reopen_pending_ = false;
}

void SqliteStore::close_connection() {
  end_read_transaction();
  for (sql::Statement* s : st_.all()) s->finalize();
  holds_.finalize();
  db_.close();
}

Status SqliteStore::begin() {
  if (read_only_) return {error::kFileReadOnly, {}};
  // A read transaction still open ends first: a write begins from the newest state of the file (a
  // deferred transaction that has read cannot become a writer in WAL mode once another station has
  // written).
  end_read_transaction();
  int rc = db_.exec("BEGIN IMMEDIATE");
  return rc == SQLITE_OK ? Status{} : failed(rc);
}

Status SqliteStore::commit() {
  int rc = db_.exec("COMMIT");
  return rc == SQLITE_OK ? Status{} : failed(rc);
}

void SqliteStore::rollback() {
  db_.exec_best_effort("ROLLBACK");
}

Status SqliteStore::create() {
  struct stat info {};
  if (lstat(path_.c_str(), &info) == 0) {
    // A symbolic link whose target is missing: the file is not made through it (it would land
    // wherever the link points), and the message says which link is broken.
    if (S_ISLNK(info.st_mode) && stat(path_.c_str(), &info) != 0)
      return {error::kFileNotFound, "BROKEN LINK TO " + link_target(path_)};
    return {error::kFileExists, {}};
  }
  const std::string directory = directory_of(path_);
  if (access(directory.c_str(), W_OK | X_OK) != 0) return {code_of_errno(errno, true), {}};
  const std::string building = path_ + "-new-" + std::to_string(getpid()) + "-" +
                               std::to_string(new_holder_identity().token);
  {
    sql::Connection db;
    int rc = db.open(building, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (rc == SQLITE_OK) rc = configure_connection(db);
    if (rc == SQLITE_OK) rc = db.exec("PRAGMA journal_mode = WAL");
    if (rc == SQLITE_OK) rc = db.exec("BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) rc = schema_.create(db);
    if (rc == SQLITE_OK) rc = db.exec("COMMIT");
    if (rc != SQLITE_OK) {
      int code = sql::file_error_code(rc, db.system_errno());
      db.close();
      remove_with_side_files(building);
      return {code, {}};
    }
  }
  // The link fails rather than replace a file another station made meanwhile.
  int linked = link(building.c_str(), path_.c_str());
  int e = errno;
  remove_with_side_files(building);
  if (linked != 0) return {code_of_errno(e, false), {}};
  if (int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return {};
}

bool SqliteStore::begin_reads() {
  if (!see_writers().ok()) return false;  // the read that follows meets the failure again
  return sqlite3_get_autocommit(db_.handle()) != 0 && db_.exec("BEGIN") == SQLITE_OK;
}

void SqliteStore::end_reads() {
  end_read_transaction();
  let_go_while_waiting();
}

void SqliteStore::end_read_transaction() {
  // Only a read transaction can be open between two calls: every write ends its own.
  if (db_.is_open() && sqlite3_get_autocommit(db_.handle()) == 0 && db_.exec("COMMIT") != SQLITE_OK)
    db_.exec_best_effort("ROLLBACK");
}

Status SqliteStore::rebuild_key() {
  int rc = schema_.rebuild_key(db_);
  return rc == SQLITE_OK ? Status{} : failed(rc);
}

}  // namespace store
