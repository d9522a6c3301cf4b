// The keyed-file service's bulk reads: every card of the file, in key order or in record-number
// order, for tools that export or search the whole file. The walk goes in batches; each batch is one
// short read of the engine, done before the cards are handed on, so no snapshot is kept while the
// caller works and a writing station waits at most for one batch. The next batch starts after the
// last card handed on, so the walk neither repeats nor skips a card that stays.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/keyed_file_impl.h"
#include "runtime/runtime.h"

namespace runtime {

namespace {

// Cards per read: enough to make the statement's cost small against the cards, few enough that the
// batch is read in about a millisecond.
constexpr int kReadBatch = 1000;

}  // namespace

void KeyedFile::read_all(Order order, const std::function<bool()>& take) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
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
    std::string last_key;
    if (!f.check(f.store->read_batch(order, after_key, after_number, kReadBatch, size, batch, numbers, last_key)))
      return;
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
    after_key = std::move(last_key);
  }
  f.succeed();
}

}  // namespace runtime
