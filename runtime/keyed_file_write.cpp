// The keyed-file service's writes and record holds. Every write is one write transaction of the
// engine, which shuts out the other writers of the file while it lasts; a hold is taken, and a held
// record read, in one such transaction. Waiting for a hold happens between transactions, through the
// runtime's pause, so the program stays responsive; it never sleeps inside a transaction. A write is
// reported as done only once its commit has been confirmed.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/keyed_file_impl.h"
#include "runtime/runtime.h"

namespace runtime {

namespace {

// How often a station waiting for a held record looks again (hundredths of a second).
constexpr int kHoldPoll = 5;

}  // namespace

bool KeyedFile::Impl::read_held(int64_t record_number) {
  const int wait_seconds = rt.hold_wait();
  Deadline patience(rt.clock(), std::max(wait_seconds, 0) * 100);
  for (;;) {
    {
      WriteTransaction tx(*store);
      if (!check(tx.begun())) return false;
      Holder holder = Holder::kNone;
      if (!check(store->holder_of(record_number, holder))) return false;
      bool waited_enough = wait_seconds > 0 && patience.passed(rt.clock());
      if (holder != Holder::kLiveOther || waited_enough) {
        std::vector<char> card(record.begin(), record.end());
        std::optional<std::string> key;
        std::string card_kept;
        if (!check(store->read(record_number, card, key, kept != nullptr ? &card_kept : nullptr))) return false;
        if (!key) {
          // The card is gone: a hold this open kept from an earlier try goes with it.
          if (!drop_holds() || !check(tx.commit())) return false;
          holding = false;
          current = 0;
          return fail(error::kRecordNotFound);
        }
        if (!check(store->take_hold(record_number)) || !check(tx.commit())) return false;
        std::copy(card.begin(), card.end(), record.begin());
        if (kept != nullptr) kept->swap(card_kept);
        holding = true;
        current = record_number;
        position_after(record_number, std::move(*key));
        return succeed();
      }
    }
    // Wait outside any transaction, so the holder can write and release meanwhile.
    rt.check_break();
    rt.pause(kHoldPoll);
  }
}

void KeyedFile::add() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  WriteTransaction tx(*f.store);
  if (!f.check(tx.begun())) return;
  int64_t number = 0;
  if (!f.insert_record(number) || !f.check(tx.commit())) return;
  f.current = number;
  f.position_after(number, f.layout.key_of(f.record));
  f.succeed();
}

void KeyedFile::add_many(const std::function<bool()>& fill) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  WriteTransaction tx(*f.store);
  if (!f.check(tx.begun())) return;
  f.store->bulk_load(true);
  int64_t number = 0;
  bool stored = true;
  while (stored && fill()) stored = f.insert_record(number);
  Status committed = stored ? tx.commit() : Status{};
  f.store->bulk_load(false);
  Status flushed = f.store->flush();
  if (!stored || !f.check(committed) || !f.check(flushed)) return;
  f.current = 0;
  f.set_start_position();
  f.succeed();
}

bool KeyedFile::Impl::key_refused(const std::string& key, int64_t record_number) {
  if (admits_duplicates()) return false;
  bool taken = false;
  if (!check(store->key_taken(key, record_number, taken))) return true;
  return taken && !fail(error::kDuplicateKey);
}

bool KeyedFile::Impl::insert_record(int64_t& number) {
  if (!admits_duplicates() && key_refused(layout.key_of(record), 0)) return false;
  if (!check(store->insert(record, number))) return false;
  // The file has given every number it may: it is full.
  if (number > kLastRecordNumber) return fail(error::kDiskFull);
  return kept == nullptr || kept->empty() || check(store->write_kept(number, *kept));
}

void KeyedFile::Impl::set_start_position() {
  pos = Position{};
  eof.reset();
  bof.reset();
}

void KeyedFile::put() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  if (f.current == 0) {
    f.fail(error::kRecordNotAvailable);
    return;
  }
  std::string key = f.layout.key_of(f.record);
  {
    WriteTransaction tx(*f.store);
    if (!f.check(tx.begun()) || f.key_refused(key, f.current)) return;
    bool found = false;
    if (!f.check(f.store->update(f.current, f.record, found))) return;
    if (!found) {
      f.fail(error::kRecordNotAvailable);
      return;
    }
    if (f.kept != nullptr && !f.check(f.store->write_kept(f.current, *f.kept))) return;
    if (!f.drop_holds() || !f.check(tx.commit())) return;
  }
  f.holding = false;
  f.position_after(f.current, std::move(key));
  f.succeed();
}

void KeyedFile::remove() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  if (f.current == 0) {
    f.fail(error::kRecordNotAvailable);
    return;
  }
  {
    WriteTransaction tx(*f.store);
    if (!f.check(tx.begun())) return;
    bool found = false;
    if (!f.check(f.store->erase(f.current, found))) return;
    if (!found) {
      f.fail(error::kRecordNotAvailable);
      return;
    }
    if (!f.drop_holds() || !f.check(tx.commit())) return;
  }
  // The position stays where the card was: the next reads return its neighbours.
  f.holding = false;
  f.current = 0;
  f.eof.reset();
  f.bof.reset();
  f.succeed();
}

void KeyedFile::write_kept(int64_t record_number, std::string_view text) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  WriteTransaction tx(*f.store);
  if (!f.check(tx.begun())) return;
  std::vector<char> card(f.record.size());
  std::optional<std::string> key;
  if (!f.check(f.store->read(record_number, card, key, nullptr))) return;
  if (!key) {
    f.fail(error::kRecordNotFound);
    return;
  }
  if (!f.check(f.store->write_kept(record_number, text)) || !f.check(tx.commit())) return;
  f.succeed();
}

bool KeyedFile::Impl::drop_holds() { return !holding || check(store->drop_holds()); }

void KeyedFile::hold_next() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  f.hold_pending = true;
  f.succeed();
}

void KeyedFile::release() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  f.hold_pending = false;
  if (f.holding) {
    WriteTransaction tx(*f.store);
    if (!f.check(tx.begun()) || !f.drop_holds() || !f.check(tx.commit())) return;
    f.holding = false;
  }
  f.succeed();
}

}  // namespace runtime
