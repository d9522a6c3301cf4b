// The keyed-file service's reads and positioning.
//
// Outside a running program every read is one short read of the engine. While a program runs, the
// reads of one key's handling may share one read transaction (where the engine gains by it), begun
// by the first of them and ended by the runtime before it next waits for input; so no snapshot or
// lock is kept while a person types, and cards other stations added appear at the next key. A read
// fetches the card and looks one card further in the same read, which answers the end test in
// passing. A read never changes the file, and a read that finds nothing never touches the record
// buffer.
#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/errors.h"
#include "runtime/keyed_file_impl.h"
#include "runtime/runtime.h"
#include "store/key_value.h"

namespace runtime {

void KeyedFile::Impl::reading() {
  if (!rt.batches_reads() || !store->begin_reads()) return;
  reads_handed_over = true;
  rt.end_reads_at_wait(this, [this] {
    reads_handed_over = false;
    store->end_reads();
  });
}

void KeyedFile::Impl::end_reads() {
  store->end_reads();
  if (reads_handed_over) rt.forget_reads(this);
  reads_handed_over = false;
}

KeyedFile::Impl::Found KeyedFile::Impl::read_from(const Position& p, bool forward, bool fill, Position* card_position,
                                                  bool* more) {
  reading();
  std::optional<Position> card;
  if (!check(store->walk(p, forward, fill ? record : std::span<char>(), card, more))) return Found::kError;
  if (!card) return Found::kNone;
  if (card_position != nullptr) *card_position = std::move(*card);
  return Found::kCard;
}

bool KeyedFile::Impl::exists_beyond(bool forward) {
  return read_from(pos, forward, false, nullptr, nullptr) == Found::kCard;
}

void KeyedFile::Impl::read_step(bool forward) {
  if (!store->is_open()) {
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
  std::optional<std::string> key;
  if (!f.check(f.store->read(record_number, f.record, key, f.kept))) return;
  if (!key) {
    f.current = 0;
    f.fail(error::kRecordNotFound);
    return;
  }
  f.current = record_number;
  f.position_after(record_number, std::move(*key));
  f.succeed();
}

void KeyedFile::use_kept(std::string* text) { impl_->kept = text; }

void KeyedFile::read_kept(int64_t record_number, std::string& text) {
  Impl& f = *impl_;
  if (!is_open()) {
    f.fail(error::kFileNotOpen);
    return;
  }
  std::vector<char> card(f.record.size());
  std::optional<std::string> key;
  if (!f.check(f.store->read(record_number, card, key, &text))) return;
  if (!key) {
    f.fail(error::kRecordNotFound);
    return;
  }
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
