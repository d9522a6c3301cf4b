// A thin layer over SQLite for the keyed-file service: an owned connection, prepared statements that
// are reset as soon as a query is done (so no read snapshot or lock outlives a call), and the mapping
// of SQLite result codes to the runtime's error codes. Values always travel as bound parameters; only
// identifiers taken from the program's own declaration are ever spliced into SQL text. Never throws.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace store::sql {

// SQLite's process-wide settings, made once before anything else of SQLite's is called (its first
// call of any kind sets the library up, and then they can no longer be changed): it keeps no count
// of the memory it uses, a count every allocation takes a lock for, which threads reading at once
// would wait on, and nothing here reads it. Connection::open() makes them; so must any other first
// call.
void configure_library();

class Connection {
 public:
  Connection() = default;
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the file with the given SQLite open flags; returns the SQLite result code.
  [[nodiscard]] int open(const std::string& path, int flags);
  void close();
  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }
  // Runs statements that take no values (schema, pragmas, transaction control).
  [[nodiscard]] int exec(const char* sql);
  // Runs a statement whose failure changes nothing the caller relies on: the end of a read
  // transaction or of one a failure already undid, or a setting that only tunes speed or memory. A
  // failure is noted like any other (last_failure), and the caller goes on.
  void exec_best_effort(const char* sql);
  int system_errno() const;

  // The last failure of this connection, as SQLite described it at that moment (later statements,
  // resets and rollbacks overwrite SQLite's own message, but not this).
  struct Failure {
    int code = 0;           // the SQLite result code of the failed call
    std::string message;    // SQLite's words, UTF-8
    int system_errno = 0;
  };
  const Failure& last_failure() const { return failure_; }
  // Notes a failure `code` of a call on this connection just made.
  void note_failure(int code) const;

 private:
  sqlite3* db_ = nullptr;
  mutable Failure failure_;
};

// A statement prepared once and kept for the life of the connection.
class Statement {
 public:
  Statement();
  ~Statement();
  Statement(Statement&& other) noexcept
      : stmt_(other.stmt_), db_(other.db_), later_(std::move(other.later_)), result_(other.result_) {
    other.stmt_ = nullptr;
  }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  [[nodiscard]] int prepare(const Connection& db, const std::string& text);
  // Keeps the text and prepares it when a query first uses the statement, so that a statement a
  // session may never need costs nothing when the file is opened.
  void prepare_later(const Connection& db, std::string text);
  void finalize();
  // The prepared statement, prepared now if it was kept for later; null when that failed, and
  // prepare_result() says why.
  sqlite3_stmt* ready();
  int prepare_result() const { return result_; }
  const Connection* connection() const { return db_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  const Connection* db_ = nullptr;
  std::string later_;  // the text still to be prepared
  int result_;         // of the last preparation; a misuse before any
};

// One use of a prepared statement: bind, step, read columns; resets the statement and clears its
// bindings when it goes out of scope, which also ends the implicit read transaction.
class Query {
 public:
  // A statement that cannot be prepared makes every step fail with the reason.
  explicit Query(Statement& s);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& bind(int index, int64_t value);
  Query& bind(int index, std::string_view text);
  // Binds text without copying it: it must stay as it is until the query ends.
  Query& bind_kept(int index, std::string_view text);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  [[nodiscard]] int step();
  // Steps a statement that returns no rows; SQLITE_OK on success.
  [[nodiscard]] int run();
  int64_t integer(int column) const;
  std::string_view text(int column) const;
  bool is_null(int column) const;
  bool is_text(int column) const;

 private:
  int noted(int rc) const;

  sqlite3_stmt* stmt_;
  const Connection* db_;
  int unprepared_;  // why stmt_ is null
};

// SQL text of an identifier, quoted.
std::string quoted(std::string_view identifier);

// The runtime error code for a failed SQLite call (errno helps tell access problems apart).
int file_error_code(int sqlite_result, int system_errno);

}  // namespace store::sql
