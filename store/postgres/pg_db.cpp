// libpq connections, statements and results, and the translation of server errors into runtime
// error codes.
#include "store/postgres/pg_db.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "store/file_errors.h"
#include "store/postgres/pg_library.h"
#include "store/sql_identifier.h"

namespace store::pg {

namespace {

// Our defaults, which the caller's connection string and libpq's own variables override: a server
// that does not answer is given up after a while, and the server knows which program is connected.
// A connection not made in 5 s (three tries of the first packet, many times what a server on the
// same network or a VPN needs) is given up.
constexpr const char* kConnectTimeout = "5";
constexpr const char* kApplicationName = "kestrova";
// A network that fails drops packets without a word (no reset), and TCP alone would retransmit for
// about a quarter of an hour before a statement fails. With these, a statement whose packets go
// unacknowledged for 10 s fails (tcp_user_timeout), and so does one whose request arrived but whose
// answer never comes: after 5 s of silence keepalive probes go out every 2 s, and the same 10 s
// without an answer to them ends the session. Ten seconds rides out the pauses of a working network
// (a busy link, a wireless hand-over), and with one try to connect again the station names the lost
// server within 15 s, while the person at it still looks at the screen. Unix sockets ignore them.
constexpr std::pair<const char*, const char*> kNetworkDefaults[] = {
    {"tcp_user_timeout", "10000"}, {"keepalives_idle", "5"}, {"keepalives_interval", "2"}, {"keepalives_count", "3"}};
constexpr int kBinary = 1;
constexpr const char* kNotValid = "the database connection string is not valid";
constexpr const char* kMask = "********";

// libpq, loaded by the first Connection::open; every other call here comes after one succeeded.
const Library& pq() { return *library(); }

// The server's notices ("... does not exist, skipping") are not for the user: libpq would print them
// on standard error, right over the full screen.
void ignore_notice(void*, const char*) {}

std::string first_line(const char* text) {
  if (text == nullptr) return {};
  std::string s(text);
  auto end = s.find('\n');
  return end == std::string::npos ? s : s.substr(0, end);
}

// libpq takes a database name for a connection string when it is a URI or holds an '='.
bool is_connection_string(const std::string& s) {
  return s.starts_with("postgresql://") || s.starts_with("postgres://") || s.find('=') != std::string::npos;
}

uint64_t big_endian(std::string_view b) {
  uint64_t v = 0;
  for (char c : b) v = (v << 8) | static_cast<unsigned char>(c);
  return v;
}

}  // namespace

Params& Params::integer(int64_t value) {
  values_.push_back(std::to_string(value));
  lengths_.push_back(0);
  formats_.push_back(0);
  return *this;
}

Params& Params::text(std::string_view value) {
  values_.emplace_back(value);
  lengths_.push_back(static_cast<int>(value.size()));
  formats_.push_back(0);
  return *this;
}

Params& Params::bytes(std::string_view value) {
  values_.emplace_back(value);
  lengths_.push_back(static_cast<int>(value.size()));
  formats_.push_back(kBinary);
  return *this;
}

std::vector<const char*> Params::pointers() const {
  std::vector<const char*> p;
  p.reserve(values_.size());
  for (const std::string& v : values_) p.push_back(v.c_str());
  return p;
}

void Result::release(pg_result* r) { pq().clear(r); }

bool Result::ok() const {
  if (!r_) return false;
  ExecStatusType s = pq().resultStatus(r_.get());
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

int Result::rows() const { return r_ ? pq().ntuples(r_.get()) : 0; }

int64_t Result::affected() const {
  const char* n = r_ ? pq().cmdTuples(r_.get()) : "";
  return *n == '\0' ? 0 : std::strtoll(n, nullptr, 10);
}

std::string Result::command() const { return r_ ? pq().cmdStatus(r_.get()) : ""; }

int64_t Result::integer(int row, int column) const {
  std::string_view b = bytes(row, column);
  if (b.size() == 4) return static_cast<int32_t>(static_cast<uint32_t>(big_endian(b)));
  if (b.size() == 2) return static_cast<int16_t>(static_cast<uint16_t>(big_endian(b)));
  return static_cast<int64_t>(big_endian(b));
}

bool Result::boolean(int row, int column) const {
  std::string_view b = bytes(row, column);
  return !b.empty() && b[0] != 0;
}

std::string_view Result::bytes(int row, int column) const {
  if (!r_ || pq().getisnull(r_.get(), row, column)) return {};
  return {pq().getvalue(r_.get(), row, column), static_cast<std::size_t>(pq().getlength(r_.get(), row, column))};
}

bool Result::is_null(int row, int column) const { return !r_ || pq().getisnull(r_.get(), row, column) != 0; }

std::string Result::sqlstate() const {
  const char* s = r_ ? pq().resultErrorField(r_.get(), PG_DIAG_SQLSTATE) : nullptr;
  return s != nullptr ? s : "";
}

std::string Result::message() const {
  return r_ ? first_line(pq().resultErrorField(r_.get(), PG_DIAG_MESSAGE_PRIMARY)) : std::string();
}

bool Connection::read_settings(const std::string& connection) {
  if (!is_connection_string(connection)) {
    database_ = connection;
    return true;
  }
  char* why = nullptr;
  PQconninfoOption* options = pq().conninfoParse(connection.c_str(), &why);
  if (options == nullptr) {
    // libpq's words (`why`) quote the string; they are never passed on.
    refused_ = why != nullptr ? kNotValid : "out of memory";
    pq().freemem(why);
    return false;
  }
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    const bool secret = std::strcmp(o->keyword, "password") == 0 || std::strcmp(o->keyword, "sslpassword") == 0;
    if (secret && o->val != nullptr && *o->val != '\0') secrets_.emplace_back(o->val);
    if (std::strcmp(o->keyword, "dbname") == 0 && o->val != nullptr) database_ = o->val;
  }
  pq().conninfoFree(options);
  return true;
}

bool Connection::open(const std::string& connection) {
  close();
  refused_.clear();
  secrets_.clear();
  database_.clear();
  if (library(&refused_) == nullptr || !read_settings(connection)) return false;
  std::vector<const char*> keys = {"fallback_application_name"}, values = {kApplicationName};
  for (const auto& [key, value] : kNetworkDefaults) {
    keys.push_back(key);
    values.push_back(value);
  }
  if (std::getenv("PGCONNECT_TIMEOUT") == nullptr) {
    keys.push_back("connect_timeout");
    values.push_back(kConnectTimeout);
  }
  // The connection string comes last: what it says overrides the defaults before it.
  keys.push_back("dbname");
  values.push_back(connection.c_str());
  keys.push_back(nullptr);
  values.push_back(nullptr);
  conn_ = pq().connectdbParams(keys.data(), values.data(), 1);
  if (conn_ == nullptr) return false;
  // libpq's name for it, defaults and PG* variables applied, also when the connection failed.
  if (const char* name = pq().db(conn_); name != nullptr && *name != '\0') database_ = name;
  if (pq().status(conn_) != CONNECTION_OK) return false;
  pq().setNoticeProcessor(conn_, ignore_notice, nullptr);
  // Cards travel as UTF-8 whatever the server's or the client's locale.
  return pq().setClientEncoding(conn_, "UTF8") == 0;
}

void Connection::close() {
  if (conn_ != nullptr) pq().finish(conn_);
  conn_ = nullptr;
}

bool Connection::lost() const { return conn_ == nullptr || pq().status(conn_) == CONNECTION_BAD; }

bool Connection::reset() {
  if (conn_ == nullptr) return false;
  pq().reset(conn_);
  return pq().status(conn_) == CONNECTION_OK && pq().setClientEncoding(conn_, "UTF8") == 0;
}

bool Connection::needs_password() const { return conn_ != nullptr && pq().connectionNeedsPassword(conn_) != 0; }

std::string Connection::message() const {
  if (conn_ == nullptr) return refused_.empty() ? "out of memory" : refused_;
  std::string text = first_line(pq().errorMessage(conn_));
  for (const std::string& secret : secrets_)
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + std::strlen(kMask)))
      text.replace(at, secret.size(), kMask);
  return text;
}

Result Connection::exec(const std::string& sql) { return Result(pq().execParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, kBinary)); }

Result Connection::exec(const std::string& sql, const Params& params) {
  std::vector<const char*> values = params.pointers();
  return Result(pq().execParams(conn_, sql.c_str(), params.count(), nullptr, values.data(), params.lengths().data(),
                             params.formats().data(), kBinary));
}

void Connection::exec_best_effort(const std::string& sql) { static_cast<void>(exec(sql)); }

bool Connection::prepare(const std::string& name, const std::string& sql, int parameters) {
  Result r(pq().prepare(conn_, name.c_str(), sql.c_str(), parameters, nullptr));
  return r.ok();
}

Result Connection::run(const std::string& name, const Params& params) {
  std::vector<const char*> values = params.pointers();
  return Result(pq().execPrepared(conn_, name.c_str(), params.count(), values.data(), params.lengths().data(),
                               params.formats().data(), kBinary));
}

std::string quoted(std::string_view identifier) { return quoted_identifier(identifier); }

int file_error_code(const Result& r, const Connection& db) {
  if (db.lost()) return error::kDiskError;
  const std::string state = r.sqlstate();
  const std::string cls = state.substr(0, 2);
  if (state == "53100") return error::kDiskFull;
  if (state == "53200") return error::kNoMemory;
  if (state == "53300") return error::kTooManyFiles;
  if (state == "42501" || cls == "28") return error::kAccessDenied;
  if (state == "25006") return error::kFileReadOnly;
  if (state == "55P03" || state == "40P01" || state == "40001" || state == "57014") return error::kLockedTooLong;
  if (state == "23505") return error::kDuplicateKey;
  if (state == "XX001" || state == "XX002") return error::kFileDamaged;
  if (cls == "08" || cls == "57" || cls == "58") return error::kDiskError;
  return error::kFileDamaged;
}

}  // namespace store::pg
