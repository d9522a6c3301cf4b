// The storage engine under a keyed file: the few operations the keyed-file service needs of a
// database, so that the service's rules (positions in key order, the end tests, record holds and
// their time-out, duplicate keys, error reporting) are written once over every engine. An engine
// knows its database and nothing of the program: it never waits for a hold, never keeps a lock or
// snapshot between two calls, and reports every failure as a runtime error code, never by throwing.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/file_declaration.h"
#include "store/file_errors.h"

namespace store {

// The outcome of an engine call: a runtime error code (0 = success) and, for a failure without a
// code of its own, the engine's words.
struct [[nodiscard]] Status {
  int code = 0;
  std::string text;
  bool ok() const { return code == 0; }
};

// A place in key order between or at cards. next() returns the first card after it (or at it, when
// next_inclusive), previous() the last card before it (or at it, when previous_inclusive). `start`
// is the start of the key order, from which next() reads the first card and previous() the last.
struct Position {
  bool start = true;
  std::string key;
  int64_t record_number = 0;
  bool next_inclusive = true;
  bool previous_inclusive = true;
  // At a card that was read: next() returns the card after it, previous() the card before it.
  bool on_card() const { return !start && !next_inclusive && !previous_inclusive; }
};

// What a file holding a record number outside 1 .. kLastRecordNumber is refused with. Another tool
// may renumber a card so while the file is open: such a card cannot be placed in key order, and
// reading on from it would skip cards, so a read that meets one fails with this before it fills
// the record buffer.
inline constexpr const char* kNumberOutOfRange = "RECORD NUMBER OUT OF RANGE";
inline Status number_out_of_range() { return {error::kFileDamaged, kNumberOutOfRange}; }
inline bool in_range(int64_t number) { return number >= 1 && number <= kLastRecordNumber; }

// Who holds a record, seen from one open of the file. A holder whose station has ended (process
// gone, database session gone) is a dead one: its hold counts as none.
enum class Holder { kNone, kOurs, kLiveOther, kDeadOther };

class CardStore {
 public:
  virtual ~CardStore() = default;

  // Opening and closing. open: every check of KeyedFile::open_shared (those of the key only when
  // not `for_rebuild`). create makes an empty file and leaves it closed.
  virtual Status open(bool for_rebuild) = 0;
  virtual Status create() = 0;
  virtual Status rebuild_key() = 0;  // on a store opened for the rebuild
  virtual void close() = 0;
  virtual bool is_open() const = 0;
  // Whether the open file may only be read (this station may not write it or the directory SQLite
  // keeps its log in): every write transaction is then refused with kFileReadOnly.
  virtual bool read_only() const = 0;
  // How messages name the file: its path, or where it lies on the server.
  virtual std::string name() const = 0;
  // Whether a file written at `path` would take the place of the engine's own files (by any name of
  // them, or by their names where they do not exist yet).
  virtual bool stored_at(const std::string& path) const = 0;

  // Reads, each its own short read. walk finds the first card in `forward` direction from `p`: its
  // record number and key value into `card` (left empty when there is none), the card into `record`
  // unless that is empty, and into `more` whether another card lies beyond it. read finds a card by
  // number: its key value into `key` (left empty when there is no such card).
  virtual Status walk(const Position& p, bool forward, std::span<char> record, std::optional<Position>& card,
                      bool* more) = 0;
  // With `kept`, the card's kept properties come along in the same read ("" when it has none).
  virtual Status read(int64_t number, std::span<char> record, std::optional<std::string>& key,
                      std::string* kept) = 0;
  // Every card in `order`, from one snapshot: each that `wanted` accepts (every card when `wanted` is
  // empty) is put into `record` (and its kept properties into `kept`, when given) and handed to
  // `take` with its number, until `take` returns false. `wanted` sees the card's stored field texts
  // before anything is converted, and with `kept` its kept properties as one more text after them.
  virtual Status scan(ReadOrder order, std::span<char> record, std::string* kept, const RowFilter& wanted,
                      const std::function<bool(int64_t)>& take) = 0;
  // The cards in record-number order that a filter wants, from one snapshot (KeyedFile::search),
  // read in parts at once where the engine can; `kept` as for scan.
  virtual Status search(std::span<char> record, std::string* kept, const std::function<RowFilter()>& make_filter,
                        const std::function<bool(int64_t)>& take) = 0;
  // Where the engine gains by it, the reads that follow share one read transaction: begin_reads
  // begins one when none is open and says whether it did; end_reads ends it. A write ends it first.
  virtual bool begin_reads() = 0;
  virtual void end_reads() = 0;

  // Writes, only between begin() and commit(); a write transaction shuts out every other writer of
  // the file until it ends. rollback() ends one that was not committed.
  virtual Status begin() = 0;
  virtual Status commit() = 0;
  virtual void rollback() = 0;
  // Whether another card than `except` has the key value.
  virtual Status key_taken(const std::string& key, int64_t except, bool& taken) = 0;
  virtual Status insert(std::span<const char> record, int64_t& number) = 0;
  virtual Status update(int64_t number, std::span<const char> record, bool& found) = 0;
  // erase removes the card's kept properties with it.
  virtual Status erase(int64_t number, bool& found) = 0;
  // Sets the kept properties of card `number` (the caller knows it exists): "" removes them.
  virtual Status write_kept(int64_t number, std::string_view kept) = 0;
  // Holds, inside a write transaction. take_hold replaces whoever held the record and drops every
  // other hold of this open: an open holds one record at a time.
  virtual Status holder_of(int64_t number, Holder& holder) = 0;
  virtual Status take_hold(int64_t number) = 0;
  virtual Status drop_holds() = 0;
  // A bulk load is about to begin (true) or has ended (false): the engine may trade memory for speed
  // and leave its commits unsynced meanwhile; flush() then makes every commit durable.
  virtual void bulk_load(bool on) = 0;
  virtual Status flush() = 0;
};

// A write transaction over a store: begun on construction, rolled back on destruction unless
// committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(CardStore& store) : store_(store), begun_(store.begin()), open_(begun_.ok()) {}
  ~WriteTransaction() {
    if (open_) store_.rollback();
  }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  const Status& begun() const { return begun_; }
  Status commit() {
    Status s = store_.commit();
    if (s.ok()) open_ = false;
    return s;
  }

 private:
  CardStore& store_;
  Status begun_;
  bool open_;
};

}  // namespace store
