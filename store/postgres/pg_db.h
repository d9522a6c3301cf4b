// A thin layer over libpq for the keyed-file service: an owned connection, statements prepared once
// per session under a name, parameters always sent apart from the SQL text, results read in binary
// form, and the mapping of server errors to the runtime's error codes. Identifiers taken from the
// program's declaration are the only text ever spliced into SQL, and they are quoted. A message it
// hands on never contains a password. Never throws.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace store::pg {

// The values of one statement: integers and text as text, byte strings (key values) as binary.
class Params {
 public:
  Params& integer(int64_t value);
  Params& text(std::string_view value);
  Params& bytes(std::string_view value);
  int count() const { return static_cast<int>(values_.size()); }
  std::vector<const char*> pointers() const;
  const std::vector<int>& lengths() const { return lengths_; }
  const std::vector<int>& formats() const { return formats_; }

 private:
  std::vector<std::string> values_;
  std::vector<int> lengths_, formats_;
};

class Result {
 public:
  Result() = default;
  explicit Result(pg_result* r) : r_(r, &release) {}
  bool ok() const;          // the statement succeeded
  int rows() const;
  int64_t affected() const;  // rows an INSERT, UPDATE or DELETE changed
  std::string command() const;  // the command tag: "COMMIT", or "ROLLBACK" for a failed transaction
  // Columns of a binary result.
  int64_t integer(int row, int column) const;
  bool boolean(int row, int column) const;
  std::string_view bytes(int row, int column) const;
  bool is_null(int row, int column) const;
  std::string sqlstate() const;
  std::string message() const;  // the server's primary message

 private:
  static void release(pg_result* r);
  std::shared_ptr<pg_result> r_;
};

class Connection {
 public:
  Connection() = default;
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects with a libpq connection string or URI, or a database name; false with message() on
  // failure. A string libpq cannot read is refused before libpq is given it: libpq's own words on
  // it would quote it whole, its password too.
  [[nodiscard]] bool open(const std::string& connection);
  void close();
  bool is_open() const { return conn_ != nullptr; }
  // The session was lost (server gone, network cut); reset() tries a new one with the same settings.
  bool lost() const;
  [[nodiscard]] bool reset();
  bool needs_password() const;
  // The name of the database the last open was for, as the connection string (or libpq's defaults)
  // gave it; empty when the string was refused.
  const std::string& database() const { return database_; }
  // The connection's last message, first line only, with every password of the connection string
  // masked.
  std::string message() const;

  [[nodiscard]] Result exec(const std::string& sql);
  // Runs a statement whose failure changes nothing the caller relies on (the rollback of a
  // transaction a failure has already ended on the server).
  void exec_best_effort(const std::string& sql);
  [[nodiscard]] Result exec(const std::string& sql, const Params& params);
  [[nodiscard]] bool prepare(const std::string& name, const std::string& sql, int parameters);
  [[nodiscard]] Result run(const std::string& name, const Params& params);

 private:
  // Reads the settings of a connection string: false when it is not one libpq can read.
  bool read_settings(const std::string& connection);

  pg_conn* conn_ = nullptr;
  std::string refused_;               // why no connection was tried: libpq missing, the string not valid
  std::vector<std::string> secrets_;  // the passwords the connection string gives
  std::string database_;
};

// SQL text of an identifier, quoted.
std::string quoted(std::string_view identifier);

// The runtime error code for a failed statement on `db`.
int file_error_code(const Result& r, const Connection& db);

}  // namespace store::pg
