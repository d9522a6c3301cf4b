// The inside of a KeyedFile, shared by the files that implement it: the connection and its cached
// statements, the position in key order, the current card and this station's hold identity. Only
// the keyed-file service includes it; it must never be used by the program.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "runtime/file_schema.h"
#include "runtime/keyed_file.h"
#include "runtime/record_holds.h"
#include "runtime/sqlite_db.h"

namespace runtime {

// The page cache of one connection, in KiB (negative: a size rather than a page count). Browsing
// needs only the pages on the path to the cards read, so memory stays flat whatever the file's size.
inline constexpr const char* kCacheSize = "PRAGMA cache_size = -2048";

// What a file holding a record number outside 1 .. kLastRecordNumber is refused with.
inline constexpr const char* kNumberOutOfRange = "RECORD NUMBER OUT OF RANGE";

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

struct KeyedFile::Impl {
  Impl(Runtime& r, std::string p, FileDeclaration d, std::span<char> rec);

  // Opening (file_open.cpp). Each sets the runtime's error code and returns whether it succeeded.
  bool declaration_fits() const;  // every field, and the key field, lies inside the record buffer
  bool probe_existing();
  bool connect(bool for_rebuild);
  bool checks_pass(bool for_rebuild);
  bool checks_in_transaction(bool for_rebuild);
  bool configure();
  bool prepare_statements();
  void disconnect();

  // Reporting.
  bool fail(int code, std::string text = {});
  bool fail_sql(int sqlite_result);
  bool succeed();

  // Reading (keyed_file.cpp): the first card in `forward` direction from the position, into the
  // buffer when `fill`; sets `more` when another card lies beyond it.
  enum class Found { kCard, kNone, kError };
  Found read_from(const Position& p, bool forward, bool fill, Position* card_position, bool* more);
  bool exists_beyond(bool forward);
  // Reads the next (forward) or previous card into the buffer and moves the position onto it.
  void read_step(bool forward);
  void position_after(int64_t record_number, std::string key);
  void set_start_position();
  bool read_held(int64_t record_number);
  // While the runtime batches reads, the first read of a key's handling begins a read transaction,
  // which the runtime ends at its next wait (or a write, or closing, ends first).
  void reading();
  void end_reads();

  // Parts of a write, inside its transaction (keyed_file.cpp).
  bool key_refused(const std::string& key, int64_t record_number);  // 40 when the key admits no duplicate
  bool insert_record(int64_t& number);
  bool key_written(int64_t number);
  bool drop_holds();

  Runtime& rt;
  std::string path;
  FileDeclaration decl;
  std::span<char> record;
  FileSchema schema;

  sql::Connection db;
  struct Statements {
    sql::Statement first, last;                            // from the start of the key order
    sql::Statement forward_from, forward_after;            // >= and > a position
    sql::Statement backward_from, backward_before;         // <= and < a position
    sql::Statement by_number, insert, update, remove, key_taken, checked;
  } st;
  RecordHolds holds;
  HolderIdentity me;

  Position pos;
  std::optional<bool> eof, bof;  // answers of the end tests, while known
  int64_t current = 0;
  bool hold_pending = false;
  bool holding = false;  // this open holds a record (another station may have cleared it since)
  bool reads_handed_over = false;  // the runtime holds how to end this open's read transaction
};

// A write: BEGIN IMMEDIATE on construction (waiting for other writers up to the busy timeout),
// ROLLBACK on destruction unless committed. A read transaction still open on the connection ends
// first: a write begins from the newest state of the file (a deferred transaction that has read
// cannot become a writer in WAL mode once another station has written).
class WriteTransaction {
 public:
  explicit WriteTransaction(sql::Connection& db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  int begun() const { return begin_result_; }
  int commit();

 private:
  sql::Connection& db_;
  int begin_result_;
  bool open_;
};

// Several reads from one snapshot: joins the read transaction of the key being handled when one is
// open, else begins one of its own and ends it on destruction. Reads only: a write must use
// WriteTransaction.
class ReadTransaction {
 public:
  explicit ReadTransaction(sql::Connection& db);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  int begun() const { return begin_result_; }

 private:
  sql::Connection& db_;
  bool own_;
  int begin_result_;
};

}  // namespace runtime
