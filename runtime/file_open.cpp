// Bringing a keyed file into use: creating it, opening it for shared use with the checks of its
// declaration and key, rebuilding the key, closing it.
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
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "pc/code_page_437.h"
#include "runtime/errors.h"
#include "runtime/keyed_file_impl.h"
#include "runtime/runtime.h"

namespace runtime {

namespace {

// How long a writer waits for another station's write transaction before giving up (milliseconds).
constexpr int kBusyTimeout = 10000;
constexpr const char* kDoesNotFit = "RECORD DECLARATION DOES NOT FIT THE RECORD BUFFER";
constexpr char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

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

// Settings every connection gets, foreign file or not: no trust in SQL stored in the file (views or
// triggers calling functions), no writes to the schema through pragmas, and waiting rather than
// failing while another station holds a lock (also while one recovers the log after a crash).
void harden(sql::Connection& db) {
  sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_busy_timeout(db.handle(), kBusyTimeout);
}

int configure_connection(sql::Connection& db) {
  harden(db);
  for (const char* pragma : {kCacheSize, "PRAGMA mmap_size = 0", "PRAGMA synchronous = FULL"})
    if (int rc = db.exec(pragma); rc != SQLITE_OK) return rc;
  // The mode is stored in the file; this only puts it back if another tool changed it. When another
  // connection prevents the change the file keeps working in its present mode, so the result is not
  // an error.
  db.exec("PRAGMA journal_mode = WAL");
  return SQLITE_OK;
}

std::string link_target(const std::string& path) {
  char target[4096];
  ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?");
}

constexpr const char* kSideFiles[] = {"", "-wal", "-shm", "-journal"};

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

int FileDeclaration::record_size() const {
  int size = 0;
  for (const FieldDeclaration& f : fields) size = std::max(size, f.offset + f.width);
  return size;
}

KeyedFile::Impl::Impl(Runtime& r, std::string p, FileDeclaration d, std::span<char> rec)
    : rt(r), path(std::move(p)), decl(std::move(d)), record(rec), schema(decl) {}

bool KeyedFile::Impl::declaration_fits() const {
  if (decl.key_field < 0 || decl.key_field >= static_cast<int>(decl.fields.size())) return false;
  return std::all_of(decl.fields.begin(), decl.fields.end(), [this](const FieldDeclaration& f) {
    return f.offset >= 0 && f.width >= 0 && f.offset + f.width <= static_cast<int>(record.size());
  });
}

bool KeyedFile::Impl::fail(int code, std::string text) {
  rt.set_error(code, std::move(text));
  return false;
}

bool KeyedFile::Impl::fail_sql(int sqlite_result) {
  // SQLite's words as they were when the call failed: a reset or rollback since has replaced its own.
  const sql::Connection::Failure& failure = db.last_failure();
  bool described = failure.code == sqlite_result && !failure.message.empty();
  int code = sql::runtime_error_code(sqlite_result, described ? failure.system_errno : db.system_errno());
  // A failure without a code of its own keeps SQLite's words, which say what is wrong; they become
  // code page 437 like every text of the screen.
  std::string text = code == error::kFileDamaged && (sqlite_result & 0xFF) != SQLITE_CORRUPT && described
                         ? std::string(error_message(code)) + ": " + pc::utf8_to_cp437(failure.message)
                         : std::string();
  return fail(code, std::move(text));
}

bool KeyedFile::Impl::succeed() {
  rt.clear_error();
  return true;
}

bool KeyedFile::Impl::probe_existing() {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    int e = errno;
    struct stat dir {};
    bool directory_missing = e == ENOENT && stat(directory_of(path).c_str(), &dir) != 0;
    return fail(code_of_errno(e, directory_missing));
  }
  if (!S_ISREG(info.st_mode)) return fail(error::kNotADataFile);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(code_of_errno(errno, false));
  char header[sizeof kSqliteHeader] = {};
  ssize_t got = ::read(fd, header, sizeof header);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, kSqliteHeader, sizeof header) != 0)
    return fail(error::kNotADataFile);
  // Stations change the file, and SQLite keeps its log and shared memory beside it.
  if (access(path.c_str(), R_OK | W_OK) != 0) return fail(code_of_errno(errno, false));
  if (access(directory_of(path).c_str(), W_OK | X_OK) != 0) return fail(code_of_errno(errno, true));
  return true;
}

bool KeyedFile::Impl::connect(bool for_rebuild) {
  if (!declaration_fits()) return fail(error::kFileMismatch, kDoesNotFit);
  if (!probe_existing()) return false;
  // One connection, writable but writing nothing until every check has passed: the checks run in
  // one read transaction, and only then is the connection configured (which may set the journal
  // mode). Closing it after a refusal, as the last connection to the file, also removes the log and
  // shared-memory files SQLite made beside it; a read-only connection would leave them behind.
  int rc = db.open(path, SQLITE_OPEN_READWRITE);
  if (rc != SQLITE_OK) {
    fail_sql(rc);
    disconnect();
    return false;
  }
  harden(db);
  bool ok = checks_pass(for_rebuild);
  if (ok && (rc = configure_connection(db)) != SQLITE_OK) ok = fail_sql(rc);
  // With the declaration equal, a statement that does not prepare means the cards table itself was
  // altered: the file no longer matches the program.
  if (ok && !for_rebuild && !prepare_statements()) ok = fail(error::kFileMismatch);
  if (!ok) {
    disconnect();
    return false;
  }
  me = new_holder_identity();
  return succeed();
}

bool KeyedFile::Impl::checks_pass(bool for_rebuild) {
  ReadTransaction tx(db);
  if (int rc = tx.begun(); rc != SQLITE_OK) return fail_sql(rc);
  return checks_in_transaction(for_rebuild);
}

bool KeyedFile::Impl::checks_in_transaction(bool for_rebuild) {
  FileSchema::Kind kind = FileSchema::Kind::kForeign;
  if (int rc = schema.kind(db, kind); rc != SQLITE_OK) return fail_sql(rc);
  if (kind == FileSchema::Kind::kForeign) return fail(error::kNotADataFile);
  FileDeclaration stored;
  bool well_formed = false;
  if (int rc = schema.read_declaration(db, stored, well_formed); rc != SQLITE_OK) return fail_sql(rc);
  if (!well_formed || !(stored == decl)) return fail(error::kFileMismatch);
  FileSchema::Numbering numbering = FileSchema::Numbering::kGood;
  if (int rc = schema.check_numbering(db, numbering); rc != SQLITE_OK) return fail_sql(rc);
  if (numbering == FileSchema::Numbering::kNotUnique) return fail(error::kFileMismatch);
  if (numbering == FileSchema::Numbering::kOutOfRange) return fail(error::kFileDamaged, kNumberOutOfRange);
  if (for_rebuild) return true;
  FileSchema::KeyState state = FileSchema::KeyState::kGood;
  if (int rc = schema.check_key(db, state); rc != SQLITE_OK) return fail_sql(rc);
  if (state == FileSchema::KeyState::kOtherLayout) return fail(error::kKeyMismatch);
  if (state == FileSchema::KeyState::kStale) return fail(error::kRebuildKeys);
  return true;
}

bool KeyedFile::Impl::prepare_statements() {
  const std::string& sel = schema.select_list();
  const std::string& key = schema.key_column();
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
  const std::pair<sql::Statement*, std::string> statements[] = {
      {&st.first, "SELECT " + walk + " FROM cards" + order},
      {&st.last, "SELECT " + walk + " FROM cards" + reverse},
      {&st.forward_from, forward(">=")},
      {&st.forward_after, forward(">")},
      {&st.backward_from, backward("<=")},
      {&st.backward_before, backward("<")},
      {&st.by_number, "SELECT " + sel + " FROM cards WHERE recno = ?1"},
      {&st.insert, schema.insert_sql()},
      {&st.update, schema.update_sql()},
      {&st.remove, "DELETE FROM cards WHERE recno = ?1"},
      {&st.key_taken, "SELECT 1 FROM cards WHERE " + key + " = ?1 AND recno <> ?2 LIMIT 1"},
      {&st.checked, "DELETE FROM key_check WHERE recno = ?1"},
  };
  for (const auto& [statement, text] : statements)
    if (statement->prepare(db, text) != SQLITE_OK) return false;
  return holds.prepare(db) == SQLITE_OK;
}

void KeyedFile::Impl::disconnect() {
  end_reads();
  if (reads_handed_over) rt.forget_reads(this);
  reads_handed_over = false;
  for (sql::Statement* s : {&st.first, &st.last, &st.forward_from, &st.forward_after, &st.backward_from,
                            &st.backward_before, &st.by_number, &st.insert, &st.update, &st.remove, &st.key_taken,
                            &st.checked})
    s->finalize();
  holds.finalize();
  db.close();
  pos = Position{};
  eof.reset();
  bof.reset();
  current = 0;
  hold_pending = false;
  holding = false;
}

namespace {

int begin_write(sql::Connection& db) {
  if (sqlite3_get_autocommit(db.handle()) == 0 && db.exec("COMMIT") != SQLITE_OK) db.exec("ROLLBACK");
  return db.exec("BEGIN IMMEDIATE");
}

}  // namespace

ReadTransaction::ReadTransaction(sql::Connection& db)
    : db_(db), own_(sqlite3_get_autocommit(db.handle()) != 0), begin_result_(own_ ? db.exec("BEGIN") : SQLITE_OK) {
  own_ = own_ && begin_result_ == SQLITE_OK;
}

ReadTransaction::~ReadTransaction() {
  // Nothing was written: ending it cannot lose anything.
  if (own_ && db_.exec("COMMIT") != SQLITE_OK) db_.exec("ROLLBACK");
}

WriteTransaction::WriteTransaction(sql::Connection& db)
    : db_(db), begin_result_(begin_write(db)), open_(begin_result_ == SQLITE_OK) {}

WriteTransaction::~WriteTransaction() {
  if (open_) db_.exec("ROLLBACK");
}

int WriteTransaction::commit() {
  int rc = db_.exec("COMMIT");
  if (rc == SQLITE_OK) open_ = false;
  return rc;
}

KeyedFile::KeyedFile(Runtime& rt, std::string path, FileDeclaration declaration, std::span<char> record)
    : impl_(std::make_unique<Impl>(rt, std::move(path), std::move(declaration), record)) {}

KeyedFile::~KeyedFile() {
  if (is_open()) close();
}

bool KeyedFile::is_open() const { return impl_->db.is_open(); }

const FileDeclaration& KeyedFile::declaration() const { return impl_->decl; }

void KeyedFile::open_shared() {
  if (is_open()) {
    impl_->fail(error::kFileAlreadyOpen);
    return;
  }
  clear_abandoned_builds(impl_->path);
  impl_->connect(false);
}

void KeyedFile::create() {
  Impl& f = *impl_;
  if (is_open()) {
    f.fail(error::kFileAlreadyOpen);
    return;
  }
  if (!f.declaration_fits()) {
    f.fail(error::kFileMismatch, kDoesNotFit);
    return;
  }
  struct stat info {};
  if (lstat(f.path.c_str(), &info) == 0) {
    // A symbolic link whose target is missing: the file is not made through it (it would land
    // wherever the link points), and the message says which link is broken.
    if (S_ISLNK(info.st_mode) && stat(f.path.c_str(), &info) != 0) {
      f.fail(error::kFileNotFound, "BROKEN LINK TO " + link_target(f.path));
      return;
    }
    f.fail(error::kFileExists);
    return;
  }
  const std::string directory = directory_of(f.path);
  if (access(directory.c_str(), W_OK | X_OK) != 0) {
    f.fail(code_of_errno(errno, true));
    return;
  }
  const std::string building = f.path + "-new-" + std::to_string(getpid()) + "-" +
                               std::to_string(new_holder_identity().token);
  int rc;
  {
    sql::Connection db;
    rc = db.open(building, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (rc == SQLITE_OK) rc = configure_connection(db);
    if (rc == SQLITE_OK) rc = db.exec("PRAGMA journal_mode = WAL");
    if (rc == SQLITE_OK) {
      WriteTransaction tx(db);
      rc = tx.begun();
      if (rc == SQLITE_OK) rc = f.schema.create(db);
      if (rc == SQLITE_OK) rc = tx.commit();
    }
    if (rc != SQLITE_OK) {
      int code = sql::runtime_error_code(rc, db.system_errno());
      db.close();
      remove_with_side_files(building);
      f.fail(code);
      return;
    }
  }
  // The link fails rather than replace a file another station made meanwhile.
  int linked = link(building.c_str(), f.path.c_str());
  int e = errno;
  remove_with_side_files(building);
  if (linked != 0) {
    f.fail(code_of_errno(e, false));
    return;
  }
  if (int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  f.succeed();
}

void KeyedFile::close() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.succeed();
    return;
  }
  int rc = SQLITE_OK;
  if (f.holding) {
    WriteTransaction tx(f.db);
    rc = tx.begun();
    if (rc == SQLITE_OK) rc = f.holds.drop_all(f.me);
    if (rc == SQLITE_OK) rc = tx.commit();
  }
  if (rc != SQLITE_OK) f.fail_sql(rc);
  f.disconnect();
  if (rc == SQLITE_OK) f.succeed();
}

void KeyedFile::build_keys() {
  Impl& f = *impl_;
  if (is_open()) {
    f.fail(error::kFileAlreadyOpen);
    return;
  }
  if (!f.connect(true)) return;
  int rc;
  {
    WriteTransaction tx(f.db);
    rc = tx.begun();
    if (rc == SQLITE_OK) rc = f.schema.rebuild_key(f.db);
    if (rc == SQLITE_OK) rc = tx.commit();
  }
  if (rc != SQLITE_OK) f.fail_sql(rc);
  f.disconnect();
  if (rc == SQLITE_OK) f.succeed();
}

}  // namespace runtime
