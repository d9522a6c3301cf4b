// The SQLite engine's search of a whole file: the range of record numbers is cut into parts, each
// read on a thread and a read-only connection of its own, so a search of a large file uses several
// cores. Every part reads the same snapshot: their read transactions begin while this station holds
// the file's write lock for a moment (a few milliseconds, during which other stations' writes wait),
// so no commit can fall between them. Only what the filters want is kept, and it reaches the caller
// in record-number order on the calling thread. A file too small to gain by it, or one whose lock
// or connections cannot be had, or a file this station may only read, is read in one scan instead.
// It never writes to the file.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/record_layout.h"
#include "store/sqlite/sqlite_store.h"

namespace store {

namespace {

constexpr unsigned kMostParts = 8;
// Below this many record numbers a part's own connection and thread cost more than they save.
constexpr int64_t kLeastPerPart = 20000;
// A part reads its pages once, in order: a small page cache is all it needs (KiB).
constexpr const char* kPartCacheSize = "PRAGMA cache_size = -256";

struct Found {
  int64_t number;
  std::vector<std::string> fields;
};

struct Part {
  sql::Connection db;
  RowFilter wanted;
  int64_t first = 0, last = 0;
  std::vector<Found> found;
  int rc = SQLITE_OK;
  int system_errno = 0;
};

// A read-only connection whose read transaction has taken its snapshot.
int begin_snapshot(Part& part, const std::string& path) {
  if (int rc = part.db.open(path, SQLITE_OPEN_READONLY); rc != SQLITE_OK) return rc;
  harden(part.db);
  for (const char* text : {kPartCacheSize, "PRAGMA mmap_size = 0", "BEGIN"})
    if (int rc = part.db.exec(text); rc != SQLITE_OK) return rc;
  sql::Statement first;
  if (int rc = first.prepare(part.db, "SELECT recno FROM cards LIMIT 1"); rc != SQLITE_OK) return rc;
  sql::Query q(first);
  int rc = q.step();
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void read_part(Part& part, const std::string& select, int text_count) {
  sql::Statement statement;
  if ((part.rc = statement.prepare(part.db, select)) != SQLITE_OK) return;
  std::vector<std::string_view> fields(static_cast<std::size_t>(text_count));
  int rc;
  {
    sql::Query q(statement);
    q.bind(1, part.first).bind(2, part.last);
    while ((rc = q.step()) == SQLITE_ROW) {
      for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = q.text(static_cast<int>(i) + 2);
      if (part.wanted(fields)) part.found.push_back({q.integer(0), {fields.begin(), fields.end()}});
    }
  }
  part.rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
  if (part.rc != SQLITE_OK) part.system_errno = part.db.system_errno();
}

}  // namespace

Status SqliteStore::search(std::span<char> record, std::string* kept, const std::function<RowFilter()>& make_filter,
                           const std::function<bool(int64_t)>& take) {
  auto one_scan = [&] { return scan(ReadOrder::kRecordNumber, record, kept, make_filter(), take); };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // The parts' snapshots are made one by taking the write lock, which a read-only file refuses; and
  // each part's connection would make the files beside it that a read-only station must not.
  if (cores == 1 || read_only_ || db_.exec("BEGIN IMMEDIATE") != SQLITE_OK) return one_scan();
  int64_t low = 0, high = 0;
  {
    sql::Statement range;
    bool got = range.prepare(db_, "SELECT min(recno), max(recno) FROM cards") == SQLITE_OK;
    sql::Query q(range);
    got = got && q.step() == SQLITE_ROW && !q.is_null(0);
    if (got) low = q.integer(0), high = q.integer(1);
  }
  const int64_t span = high - low + 1;
  const auto count = static_cast<std::size_t>(
      std::min<int64_t>(std::min<unsigned>(cores, kMostParts), span / kLeastPerPart));
  std::vector<Part> parts(count);
  bool begun = count > 1;
  for (std::size_t i = 0; begun && i < count; ++i) begun = begin_snapshot(parts[i], path_) == SQLITE_OK;
  db_.exec_best_effort("ROLLBACK");
  if (!begun) return one_scan();

  const std::string select = "SELECT " + schema_.select_list() + (kept != nullptr ? std::string(", ") + kKeptColumn : "") +
                             " FROM cards" + (kept != nullptr ? kKeptJoin : "") +
                             " WHERE cards.recno BETWEEN ?1 AND ?2 ORDER BY cards.recno";
  const int texts = schema_.field_count() + (kept != nullptr ? 1 : 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < count; ++i) {
    Part& part = parts[i];
    part.first = low + span * static_cast<int64_t>(i) / static_cast<int64_t>(count);
    part.last = low + span * static_cast<int64_t>(i + 1) / static_cast<int64_t>(count) - 1;
    part.wanted = make_filter();
    threads.emplace_back(read_part, std::ref(part), std::cref(select), texts);
  }
  for (std::thread& t : threads) t.join();
  for (Part& part : parts) {
    part.db.exec_best_effort("COMMIT");
    if (part.rc != SQLITE_OK) return {sql::file_error_code(part.rc, part.system_errno), {}};
  }
  const RecordLayout layout(decl_);
  for (Part& part : parts)
    for (Found& card : part.found) {
      for (int i = 0; i < layout.field_count(); ++i) layout.set_field(record, i, card.fields[static_cast<std::size_t>(i)]);
      if (kept != nullptr) kept->swap(card.fields.back());
      if (!take(card.number)) return {};
    }
  return {};
}

}  // namespace store
