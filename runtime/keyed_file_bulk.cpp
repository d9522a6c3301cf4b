// The keyed-file service's bulk reads: every card of the file, in key order or in record-number
// order, for tools that export or search the whole file. The walk goes in batches; each batch is one
// statement and so one read transaction, reset before the cards are handed on, so no snapshot is
// kept while the caller works and a writing station waits at most for one batch. The next batch
// starts after the last card handed on, so the walk neither repeats nor skips a card that stays.
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/keyed_file_impl.h"
#include "runtime/runtime.h"

namespace runtime {

namespace {

// Cards per read transaction: enough to make the statement's cost small against the cards, few
// enough that the batch is read in about a millisecond.
constexpr int kReadBatch = 1000;

}  // namespace

void KeyedFile::read_all(Order order, const std::function<bool()>& take) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  const std::string& key = f.schema.key_column();
  const std::string text =
      order == Order::kKey
          ? "SELECT " + f.schema.select_list() + " FROM cards WHERE (" + key + ", recno) > (?1, ?2) ORDER BY " + key +
                ", recno LIMIT ?3"
          : "SELECT " + f.schema.select_list() + " FROM cards WHERE recno > ?2 ORDER BY recno LIMIT ?3";
  sql::Statement walk;
  if (int rc = walk.prepare(f.db, text); rc != SQLITE_OK) {
    f.fail_sql(rc);
    return;
  }
  f.current = 0;
  f.set_start_position();
  std::string after_key;
  int64_t after_number = std::numeric_limits<int64_t>::min();
  std::vector<char> batch;
  std::vector<int64_t> numbers;
  const std::size_t size = f.record.size();
  for (;;) {
    batch.clear();
    numbers.clear();
    {
      sql::Query q(walk);
      if (order == Order::kKey) q.bind(1, after_key);
      q.bind(2, after_number).bind(3, kReadBatch);
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        batch.resize(batch.size() + size);
        f.schema.read_record(q, 2, std::span<char>(batch.data() + batch.size() - size, size));
        numbers.push_back(q.integer(0));
        if (numbers.size() == static_cast<std::size_t>(kReadBatch)) after_key = std::string(q.text(1));
      }
      if (rc != SQLITE_DONE) {
        f.fail_sql(rc);
        return;
      }
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      std::copy_n(batch.data() + i * size, size, f.record.data());
      f.current = numbers[i];
      if (!take()) {
        f.current = 0;
        f.succeed();
        return;
      }
    }
    f.current = 0;
    if (numbers.size() < static_cast<std::size_t>(kReadBatch)) break;
    after_number = numbers.back();
  }
  f.succeed();
}

}  // namespace runtime
