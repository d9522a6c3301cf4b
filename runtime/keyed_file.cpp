// The keyed-file service's reads and positioning.
//
// Outside a running program every read is one statement and so its own short read transaction.
// While a program runs, the reads of one key's handling share one read transaction, begun by the
// first of them and ended by the runtime before it next waits for input; so no snapshot or lock is
// kept while a person types, and cards other stations added appear at the next key. A read fetches
// the card and looks one card further in the same statement, which answers the end test in passing.
// A read never changes the file, and a read that finds nothing never touches the record buffer.
#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "runtime/errors.h"
#include "runtime/key_value.h"
#include "runtime/keyed_file_impl.h"
#include "runtime/runtime.h"

namespace runtime {

void KeyedFile::Impl::reading() {
  if (!rt.batches_reads() || sqlite3_get_autocommit(db.handle()) == 0) return;
  // Should it not begin, each read is its own transaction as outside a program.
  if (db.exec("BEGIN") != SQLITE_OK) return;
  reads_handed_over = true;
  rt.end_reads_at_wait(this, [this] {
    reads_handed_over = false;
    end_reads();
  });
}

void KeyedFile::Impl::end_reads() {
  // Only a read transaction can be open between two calls: every write ends its own.
  if (db.is_open() && sqlite3_get_autocommit(db.handle()) == 0 && db.exec("COMMIT") != SQLITE_OK) db.exec("ROLLBACK");
}

KeyedFile::Impl::Found KeyedFile::Impl::read_from(const Position& p, bool forward, bool fill, Position* card_position,
                                                  bool* more) {
  reading();
  sql::Statement& s = p.start ? (forward ? st.first : st.last)
                      : forward ? (p.next_inclusive ? st.forward_from : st.forward_after)
                                : (p.previous_inclusive ? st.backward_from : st.backward_before);
  // The walk along the index finds the card and the one beyond it; while it is still active the card
  // itself is fetched by number, in the same read transaction and so from the same snapshot.
  sql::Query walk(s);
  if (!p.start) walk.bind(1, p.key).bind(2, p.record_number);
  int rc = walk.step();
  if (rc == SQLITE_DONE) return Found::kNone;
  if (rc != SQLITE_ROW) {
    fail_sql(rc);
    return Found::kError;
  }
  int64_t number = walk.integer(0);
  // Another tool may change the file while it is open: a card it renumbered out of range, or whose
  // key value it made something other than text, cannot be placed in key order, and reading on
  // from it would skip cards. The read fails instead, as at the end of the key order.
  if (number < 1 || number > kLastRecordNumber) {
    fail(error::kFileDamaged, kNumberOutOfRange);
    return Found::kError;
  }
  if (!walk.is_text(1)) {
    fail(error::kRebuildKeys);
    return Found::kError;
  }
  if (card_position != nullptr) *card_position = Position{false, std::string(walk.text(1)), number, false, false};
  if (more != nullptr) {
    rc = walk.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      fail_sql(rc);
      return Found::kError;
    }
    *more = rc == SQLITE_ROW;
  }
  if (fill) {
    sql::Query card(st.by_number);
    rc = card.bind(1, number).step();
    if (rc != SQLITE_ROW) {
      fail_sql(rc == SQLITE_DONE ? SQLITE_CORRUPT : rc);
      return Found::kError;
    }
    schema.read_record(card, 2, record);
  }
  return Found::kCard;
}

bool KeyedFile::Impl::exists_beyond(bool forward) {
  return read_from(pos, forward, false, nullptr, nullptr) == Found::kCard;
}

void KeyedFile::Impl::read_step(bool forward) {
  if (!db.is_open()) {
    fail(error::kFileNotOpen);
    return;
  }
  Position card;
  bool more = false;
  std::optional<bool>& beyond = forward ? eof : bof;
  switch (read_from(pos, forward, true, &card, &more)) {
    case Found::kCard:
      current = card.record_number;
      std::swap(pos, card);
      beyond = !more;
      (forward ? bof : eof).reset();
      succeed();
      return;
    case Found::kNone:
      beyond = true;
      fail(error::kRecordNotAvailable);
      return;
    case Found::kError:
      return;
  }
}

void KeyedFile::Impl::position_after(int64_t record_number, std::string key) {
  pos = Position{false, std::move(key), record_number, false, false};
  eof.reset();
  bof.reset();
}

void KeyedFile::get(int64_t record_number) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  bool hold = f.hold_pending;
  f.hold_pending = false;
  if (record_number <= 0 || record_number > kLastRecordNumber) {
    f.current = 0;
    f.fail(error::kRecordNotFound);
    return;
  }
  if (hold) {
    f.read_held(record_number);
    return;
  }
  f.reading();
  sql::Query q(f.st.by_number);
  int rc = q.bind(1, record_number).step();
  if (rc == SQLITE_DONE) {
    f.current = 0;
    f.fail(error::kRecordNotFound);
    return;
  }
  if (rc != SQLITE_ROW) {
    f.fail_sql(rc);
    return;
  }
  f.schema.read_record(q, 2, f.record);
  f.current = record_number;
  f.position_after(record_number, std::string(q.text(1)));
  f.succeed();
}

void KeyedFile::set_start() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  f.pos = Position{};
  f.eof.reset();
  f.bof.reset();
  f.succeed();
}

void KeyedFile::set_key() { set_key(0); }

void KeyedFile::set_key(int64_t record_number) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  const FieldDeclaration& key_field = f.decl.fields.at(static_cast<std::size_t>(f.decl.key_field));
  KeyPosition p = key_position(
      std::string_view(f.record.data() + key_field.offset, static_cast<std::size_t>(key_field.width)), record_number);
  f.pos = Position{false, std::move(p.key), p.record_number, true, true};
  f.eof.reset();
  f.bof.reset();
  f.succeed();
}

void KeyedFile::next() { impl_->read_step(true); }

void KeyedFile::previous() { impl_->read_step(false); }

void KeyedFile::skip_back() {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  if (f.pos.on_card()) {
    // Just before the card last read: the next forward read returns it again.
    f.pos.next_inclusive = true;
    f.eof.reset();
    f.bof.reset();
    f.succeed();
    return;
  }
  Position card;
  switch (f.read_from(f.pos, false, false, &card, nullptr)) {
    case Impl::Found::kCard:
      // Just before that card: the next forward read returns it.
      card.next_inclusive = true;
      f.pos = std::move(card);
      f.eof = false;
      f.bof.reset();
      f.succeed();
      return;
    case Impl::Found::kNone:
      f.pos = Position{false, "", std::numeric_limits<int64_t>::min(), true, true};
      f.bof = true;
      f.eof.reset();
      f.succeed();
      return;
    case Impl::Found::kError: return;
  }
}

// The end tests ask the file only when the last read did not already answer them; they never change
// the error code.
bool KeyedFile::eof() const {
  Impl& f = *impl_;
  if (!is_open()) return true;
  if (!f.eof) {
    int code = f.rt.error_code();
    std::string text = f.rt.error_text();
    f.eof = !f.exists_beyond(true);
    f.rt.set_error(code, std::move(text));
  }
  return *f.eof;
}

bool KeyedFile::bof() const {
  Impl& f = *impl_;
  if (!is_open()) return true;
  if (!f.bof) {
    int code = f.rt.error_code();
    std::string text = f.rt.error_text();
    f.bof = !f.exists_beyond(false);
    f.rt.set_error(code, std::move(text));
  }
  return *f.bof;
}

int64_t KeyedFile::pointer() const { return impl_->current; }

void KeyedFile::clear_blank() { std::fill(impl_->record.begin(), impl_->record.end(), ' '); }
void KeyedFile::clear_low() { std::fill(impl_->record.begin(), impl_->record.end(), '\0'); }
void KeyedFile::clear_high() { std::fill(impl_->record.begin(), impl_->record.end(), static_cast<char>(0xFF)); }

}  // namespace runtime
