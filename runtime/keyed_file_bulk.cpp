// The keyed-file service's bulk writes and reads, for tools that import, export or search the whole
// file.
//
// A bulk write is a row of short write transactions, so other stations wait for one batch at most;
// the engine may leave their commits unsynced and make them all durable once after the last, so a
// long import does not wait a thousand times for the disk and yet every card is durable when the
// call returns.
//
// A bulk read takes every card from one snapshot of the file; other stations keep storing cards
// meanwhile (their changes are simply not in this snapshot).
#include <string>

#include "runtime/errors.h"
#include "runtime/keyed_file_impl.h"
#include "runtime/runtime.h"

namespace runtime {

void KeyedFile::add_batches(int batch, const std::function<bool()>& fill,
                            const std::function<void(int64_t)>& committed) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  f.store->bulk_load(true);
  int64_t added = 0, number = 0;
  bool more = true, stored = true;
  Status failure;
  while (more && stored && failure.ok()) {
    WriteTransaction tx(*f.store);
    if (!(failure = tx.begun()).ok()) break;
    int in_batch = 0;
    while (in_batch < batch && (more = fill())) {
      if (!(stored = f.insert_record(number))) break;
      ++in_batch;
    }
    if (!stored || !(failure = tx.commit()).ok()) break;
    added += in_batch;
    if (in_batch > 0) committed(added);
  }
  f.store->bulk_load(false);
  Status flushed = f.store->flush();
  if (!stored || !f.check(failure) || !f.check(flushed)) return;
  f.current = 0;
  f.set_start_position();
  f.succeed();
}

void KeyedFile::Impl::read_many(const std::function<Status(const std::function<bool(int64_t)>&)>& read,
                                const std::function<bool()>& take) {
  end_reads();
  current = 0;
  set_start_position();
  Status s = read([this, &take](int64_t number) {
    current = number;
    return take();
  });
  current = 0;
  if (check(s)) succeed();
}

void KeyedFile::read_all(Order order, const std::function<bool()>& take) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  f.read_many([&](const auto& each) { return f.store->scan(order, f.record, f.kept, RowFilter(), each); }, take);
}

void KeyedFile::search(const std::function<RowFilter()>& make_filter, const std::function<bool()>& take) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  f.read_many([&](const auto& each) { return f.store->search(f.record, f.kept, make_filter, each); }, take);
}

}  // namespace runtime
