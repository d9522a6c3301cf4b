// The PostgreSQL engine's reads, writes and holds. Outside a write transaction every statement is
// its own short transaction on the server, so no snapshot or lock outlives a call. A session that
// was lost is taken up again by the next call made outside a transaction; inside one, the
// transaction is gone with the session, so the call fails and nothing is reported as stored.
//
// A COMMIT whose answer is lost (the network failed after the server got it) may or may not have
// committed. The store keeps the transaction's id, which the writer row gave it, and the cards it
// added; the next write transaction, once it holds the writer row (so the old one has certainly
// ended), asks the server for the old one's outcome. Committed: the cards it added are stored, and
// when that write adds the same cards again, in the same order (the user's retry of the store the
// form kept), it is answered with them instead of adding them twice. A retried change or delete needs
// no such help: the card already reads as the retry would write it, or is already gone.
#include <utility>

#include "pc/code_page_437.h"
#include "store/file_errors.h"
#include "store/postgres/pg_store.h"

namespace store {

namespace {
constexpr int kFieldsFrom = 2;  // select list: recno, key value, the fields
}  // namespace

// The server's and libpq's words are UTF-8; like every text of the screen they become code page 437.
Status PgStore::failed(const pg::Result& r) const {
  if (db_.lost()) return lost_connection();
  int code = pg::file_error_code(r, db_);
  return {code, std::string(file_error_message(code)) + ": " +
                    pc::utf8_to_cp437(r.message().empty() ? db_.message() : r.message())};
}

Status PgStore::lost_connection() const {
  return {error::kDiskError, std::string(file_error_message(error::kDiskError)) + ": " + pc::utf8_to_cp437(db_.message())};
}

Status PgStore::usable() {
  if (!open_) return {error::kFileNotOpen, {}};
  if (!db_.lost() && session_) return {};
  if (in_transaction_ || (db_.lost() && !db_.reset())) return lost_connection();
  return start_session();
}

Status PgStore::run(const char* statement, const pg::Params& params, pg::Result& out) {
  if (Status s = usable(); !s.ok()) return s;
  out = db_.run(statement, params);
  return out.ok() ? Status{} : failed(out);
}

pg::Params PgStore::record_params(std::span<const char> record) const {
  pg::Params p;
  p.bytes(layout_.key_of(record));
  for (int i = 0; i < layout_.field_count(); ++i) p.text(layout_.field_text(record, i));
  return p;
}

void PgStore::fill(const pg::Result& r, int row, std::span<char> record) const {
  for (int i = 0; i < layout_.field_count(); ++i) layout_.set_field(record, i, r.bytes(row, kFieldsFrom + i));
}

Status PgStore::walk(const Position& p, bool forward, std::span<char> record, std::optional<Position>& card,
                     bool* more) {
  const char* statement = p.start ? (forward ? "first" : "last")
                          : forward ? (p.next_inclusive ? "forward_from" : "forward_after")
                                    : (p.previous_inclusive ? "backward_from" : "backward_before");
  pg::Params params;
  if (!p.start) params.bytes(p.key).integer(p.record_number);
  pg::Result r;
  if (Status s = run(statement, params, r); !s.ok()) return s;
  if (r.rows() == 0) return {};
  if (!in_range(r.integer(0, 0))) return number_out_of_range();
  if (more != nullptr) *more = r.rows() > 1;
  if (!record.empty()) fill(r, 0, record);
  card = Position{false, std::string(r.bytes(0, 1)), r.integer(0, 0), false, false};
  return {};
}

Status PgStore::read(int64_t number, std::span<char> record, std::optional<std::string>& key, std::string* kept) {
  pg::Result r;
  if (Status s = run(kept != nullptr ? "by_number_kept" : "by_number", pg::Params().integer(number), r); !s.ok())
    return s;
  if (r.rows() == 0) return {};
  fill(r, 0, record);
  if (kept != nullptr) kept->assign(r.bytes(0, kFieldsFrom + layout_.field_count()));
  key = std::string(r.bytes(0, 1));
  return {};
}

Status PgStore::scan(ReadOrder order, std::span<char> record, std::string* kept, const RowFilter& wanted,
                     const std::function<bool(int64_t)>& take) {
  // One snapshot through a cursor, fetched a batch at a time so memory stays flat however large the
  // file; the snapshot does not make other stations' writes wait.
  constexpr int kBatch = 1000;
  if (Status s = usable(); !s.ok()) return s;
  const std::string open = "DECLARE cards_scan NO SCROLL CURSOR FOR SELECT " + select_list_ +
                           (kept != nullptr ? ", " + kept_of_card() : std::string()) + " FROM " +
                           table("cards") + " ORDER BY " +
                           (order == ReadOrder::kKey ? key_column_ + ", recno" : std::string("recno"));
  for (const std::string& text : {std::string("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"), open}) {
    pg::Result r = db_.exec(text);
    if (!r.ok()) {
      Status s = failed(r);
      rollback();
      return s;
    }
    in_transaction_ = true;
  }
  Status s;
  const int kept_column = kFieldsFrom + layout_.field_count();
  std::vector<std::string_view> fields(static_cast<std::size_t>(layout_.field_count() + (kept != nullptr ? 1 : 0)));
  bool more = true;
  while (more) {
    pg::Result batch = db_.exec("FETCH " + std::to_string(kBatch) + " FROM cards_scan");
    if (!batch.ok()) {
      s = failed(batch);
      break;
    }
    for (int i = 0; i < batch.rows() && more; ++i) {
      if (wanted) {
        for (std::size_t k = 0; k < fields.size(); ++k) fields[k] = batch.bytes(i, kFieldsFrom + static_cast<int>(k));
        if (!wanted(fields)) continue;
      }
      fill(batch, i, record);
      if (kept != nullptr) kept->assign(batch.bytes(i, kept_column));
      more = take(batch.integer(i, 0));
    }
    more = more && batch.rows() == kBatch;
  }
  rollback();
  return s;
}

// One connection reads the whole snapshot.
Status PgStore::search(std::span<char> record, std::string* kept, const std::function<RowFilter()>& make_filter,
                       const std::function<bool(int64_t)>& take) {
  return scan(ReadOrder::kRecordNumber, record, kept, make_filter(), take);
}

bool PgStore::begin_reads() { return false; }

void PgStore::end_reads() {}

Status PgStore::begin() {
  if (Status s = usable(); !s.ok()) return s;
  pg::Result r = db_.exec("BEGIN");
  if (!r.ok()) return failed(r);
  in_transaction_ = true;
  added_.clear();
  // The writer row: held until the transaction ends, so writers of this file take turns.
  r = db_.run("writer", pg::Params());
  Status s = r.ok() ? Status{} : failed(r);
  xid_ = r.rows() > 0 ? r.integer(0, 0) : 0;
  if (s.ok() && unanswered_) s = settle();
  if (!s.ok()) rollback();
  return s;
}

// Under the writer row, which the unanswered transaction held too, its outcome is final.
Status PgStore::settle() {
  pg::Result r = db_.exec("SELECT txid_status($1::int8)", pg::Params().integer(unanswered_->xid));
  if (!r.ok()) return failed(r);
  std::string_view outcome = r.bytes(0, 0);
  if (outcome == "in progress")
    return {error::kDiskError, std::string(file_error_message(error::kDiskError)) + ": the last store is still open"};
  // Anything else (aborted, or unknown to the server) did not commit: its cards are to be added anew,
  // except those an earlier commit had stored.
  replay_.clear();
  for (const Added& card : unanswered_->added)
    if (outcome == "committed" || card.stored_before) replay_.push_back(card);
  unanswered_.reset();
  return {};
}

Status PgStore::commit() {
  in_transaction_ = false;
  // A session lost before the COMMIT took the transaction with it.
  if (db_.lost()) return lost_connection();
  pg::Result r = db_.exec("COMMIT");
  if (db_.lost()) {
    if (xid_ != 0) unanswered_ = Unanswered{xid_, std::move(added_)};
    return lost_connection();
  }
  if (!r.ok()) return failed(r);
  // A transaction in which a statement failed ends in a rollback, which the server reports as a
  // successful command: it is not a commit.
  if (r.command() != "COMMIT")
    return {error::kDiskError, std::string(file_error_message(error::kDiskError)) + ": " + r.command()};
  return {};
}

void PgStore::rollback() {
  if (!db_.lost()) db_.exec_best_effort("ROLLBACK");
  in_transaction_ = false;
}

Status PgStore::key_taken(const std::string& key, int64_t except, bool& taken) {
  // A card about to be answered from an unanswered commit does not take its own key.
  int64_t replayed = !replay_.empty() && layout_.key_of(replay_.front().record) == key ? replay_.front().number : 0;
  pg::Result r;
  if (Status s = run("key_taken", pg::Params().bytes(key).integer(except).integer(replayed), r); !s.ok()) return s;
  taken = r.rows() > 0;
  return {};
}

Status PgStore::insert(std::span<const char> record, int64_t& number) {
  std::string card(record.begin(), record.end());
  if (!replay_.empty() && replay_.front().record == card) {
    number = replay_.front().number;
    replay_.pop_front();
    added_.push_back({std::move(card), number, true});
    return {};
  }
  // Another card than the stored one: the key check let the stored card's key pass.
  bool same_key = !replay_.empty() && layout_.key_of(replay_.front().record) == layout_.key_of(record);
  replay_.clear();
  if (same_key && (decl_.key_attributes & FileDeclaration::kAdmitsDuplicates) == 0) return {error::kDuplicateKey, {}};
  pg::Result r;
  if (Status s = run("insert", record_params(record), r); !s.ok()) return s;
  number = r.integer(0, 0);
  added_.push_back({std::move(card), number});
  return key_written(number);
}

Status PgStore::key_written(int64_t number) {
  pg::Result r;
  return run("key_written", pg::Params().integer(number), r);
}

Status PgStore::update(int64_t number, std::span<const char> record, bool& found) {
  pg::Result r;
  pg::Params params = record_params(record);
  if (Status s = run("update", params.integer(number), r); !s.ok()) return s;
  found = r.affected() != 0;
  return found ? key_written(number) : Status{};
}

Status PgStore::erase(int64_t number, bool& found) {
  pg::Result r;
  if (Status s = run("erase", pg::Params().integer(number), r); !s.ok()) return s;
  found = r.affected() != 0;
  return found ? write_kept(number, {}) : Status{};
}

Status PgStore::write_kept(int64_t number, std::string_view kept) {
  pg::Result r;
  if (kept.empty()) return run("remove_kept", pg::Params().integer(number), r);
  return run("write_kept", pg::Params().integer(number).text(kept), r);
}

Status PgStore::holder_of(int64_t number, Holder& holder) {
  pg::Result r;
  if (Status s = run("find_hold", pg::Params().integer(number), r); !s.ok()) return s;
  if (r.rows() == 0) {
    holder = Holder::kNone;
    return {};
  }
  int64_t token = r.integer(0, 0);
  if (token == token_) {
    holder = Holder::kOurs;
    return {};
  }
  pg::Result alive;
  if (Status s = run("holder_alive", pg::Params().integer(token), alive); !s.ok()) return s;
  holder = alive.boolean(0, 0) ? Holder::kLiveOther : Holder::kDeadOther;
  return {};
}

Status PgStore::take_hold(int64_t number) {
  pg::Result r;
  if (Status s = run("drop_other_holds", pg::Params().integer(token_).integer(number), r); !s.ok()) return s;
  return run("take_hold", pg::Params().integer(number).integer(token_), r);
}

Status PgStore::drop_holds() {
  pg::Result r;
  return run("drop_holds", pg::Params().integer(token_), r);
}

}  // namespace store
