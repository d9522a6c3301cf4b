// SQLite connections, statements and the translation of SQLite results into runtime error codes.
// A statement is never left stepped past its use: Query resets it.
#include "store/sqlite/sqlite_db.h"

#include <sqlite3.h>

#include <cerrno>

#include "store/file_errors.h"
#include "store/sql_identifier.h"

namespace store::sql {

// SQLite accepts sqlite3_config only before the library is initialized, so open() calls this ahead
// of sqlite3_open_v2. The static initializer runs once, even when several threads arrive together.
void configure_library() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

int Connection::open(const std::string& path, int flags) {
  close();
  configure_library();
  // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use it at the
  // same time.
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A connection object may exist even when the open failed; keep it until the caller has asked
    // for its message and errno, then close() releases it.
    sqlite3_extended_result_codes(db_, 1);
    rc = sqlite3_extended_errcode(db_) != SQLITE_OK ? sqlite3_extended_errcode(db_) : rc;
    note_failure(rc);
    return rc;
  }
  sqlite3_extended_result_codes(db_, 1);
  return SQLITE_OK;
}

void Connection::close() {
  // The v2 close tolerates statements that are not yet finalized: SQLite keeps the connection's
  // memory until the last of them is gone.
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

int Connection::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) note_failure(rc);
  return rc;
}

void Connection::exec_best_effort(const char* sql) {
  static_cast<void>(exec(sql));  // exec has noted any failure
}

void Connection::note_failure(int code) const {
  // SQLite's message and errno describe its most recent call, so they are taken right after the
  // failing one. A null handle here means SQLite could not allocate the connection.
  failure_ = Failure{code, db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory", system_errno()};
}

int Connection::system_errno() const { return db_ != nullptr ? sqlite3_system_errno(db_) : 0; }

Statement::Statement() : result_(SQLITE_MISUSE) {}

Statement::~Statement() { finalize(); }

// The target's own statement is finalized first, and the source's pointer is cleared so that only
// one object finalizes the handle.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    finalize();
    stmt_ = other.stmt_;
    db_ = other.db_;
    later_ = std::move(other.later_);
    result_ = other.result_;
    other.stmt_ = nullptr;
  }
  return *this;
}

int Statement::prepare(const Connection& db, const std::string& text) {
  finalize();
  // Only the connection's address is kept, so the Connection must outlive its use here and not
  // move.
  db_ = &db;
  int rc = sqlite3_prepare_v3(db.handle(), text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                              &stmt_, nullptr);
  if (rc != SQLITE_OK) db.note_failure(rc);
  result_ = rc;
  return rc;
}

// Keeps the text and leaves compiling to the first ready(), so an error in the SQL shows up only
// at first use.
void Statement::prepare_later(const Connection& db, std::string text) {
  finalize();
  db_ = &db;
  later_ = std::move(text);
}

sqlite3_stmt* Statement::ready() {
  if (stmt_ == nullptr && !later_.empty() && db_ != nullptr) {
    const std::string text = std::move(later_);  // prepare() begins by forgetting the kept text
    // After a failed attempt the text is gone, so later calls return null without compiling again.
    if (prepare(*db_, text) != SQLITE_OK) return nullptr;  // prepare_result() says why
  }
  return stmt_;
}

void Statement::finalize() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  later_.clear();
  result_ = SQLITE_MISUSE;
}

// ready() must run before prepare_result(), since it may compile the text and so set the result.
// Members are initialized in the order the class declares them, not the order written here.
Query::Query(Statement& s) : stmt_(s.ready()), db_(s.connection()), unprepared_(s.prepare_result()) {}

Query::~Query() {
  if (stmt_ == nullptr) return;
  // An unfinished read would hold its lock until the reset. Clearing the bindings then drops any
  // pointer that bind_kept() left in the statement.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Query& Query::bind(int index, int64_t value) {
  if (stmt_ != nullptr) sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Query& Query::bind(int index, std::string_view text) {
  // TRANSIENT makes SQLite copy the text at once, so the caller may change or free it after this
  // call.
  if (stmt_ != nullptr) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

// Binds without a copy: the characters must stay unchanged in place until this Query ends or the
// index is bound again.
Query& Query::bind_kept(int index, std::string_view text) {
  if (stmt_ != nullptr) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  return *this;
}

int Query::noted(int rc) const {
  if (db_ != nullptr) db_->note_failure(rc);
  return rc;
}

int Query::step() {
  if (stmt_ == nullptr) return unprepared_;
  int rc = sqlite3_step(stmt_);
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? rc : noted(rc);
}

// Takes a single step, so it suits statements whose rows are not wanted; a returned row counts as
// success. Unlike step(), it reports success as SQLITE_OK.
int Query::run() {
  if (stmt_ == nullptr) return unprepared_;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) return SQLITE_OK;
  // The statement's own result code carries the extended code (SQLITE_FULL, SQLITE_IOERR_WRITE ...).
  return noted(sqlite3_extended_errcode(sqlite3_db_handle(stmt_)));
}

int64_t Query::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string_view Query::text(int column) const {
  // The text is fetched before its length because fetching may convert the value and change its
  // byte count. The view lasts until the next step, the reset or another conversion of the column.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (p == nullptr) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

// Ask for the type before calling text() on the same column: SQLite leaves the type undefined
// after a conversion.
bool Query::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

bool Query::is_text(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_TEXT; }

std::string quoted(std::string_view identifier) { return quoted_identifier(identifier); }

int file_error_code(int sqlite_result, int system_errno) {
  // The low byte holds the primary code: SQLITE_IOERR_WRITE is 778, and 778 & 0xFF is 10,
  // SQLITE_IOERR.
  switch (sqlite_result & 0xFF) {
    case SQLITE_OK: return error::kNone;
    case SQLITE_FULL: return error::kDiskFull;
    case SQLITE_READONLY: return error::kFileReadOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return error::kLockedTooLong;
    case SQLITE_CORRUPT: return error::kFileDamaged;
    case SQLITE_NOTADB: return error::kNotADataFile;
    case SQLITE_NOMEM: return error::kNoMemory;
    case SQLITE_PERM:
    case SQLITE_AUTH: return error::kAccessDenied;
    case SQLITE_CANTOPEN:
      // SQLITE_CANTOPEN does not tell a refused file from a missing one, so the system's errno
      // decides.
      if (system_errno == EACCES || system_errno == EPERM || system_errno == EROFS) return error::kAccessDenied;
      if (system_errno == ENOENT) return error::kFileNotFound;
      return error::kDiskError;
    case SQLITE_IOERR:
      // This compares the whole code, as the masked one no longer tells memory shortage from other
      // I/O errors.
      if (sqlite_result == SQLITE_IOERR_NOMEM) return error::kNoMemory;
      if (system_errno == ENOSPC || system_errno == EDQUOT || system_errno == EFBIG) return error::kDiskFull;
      return error::kDiskError;
    default: return error::kFileDamaged;
  }
}

}  // namespace store::sql
