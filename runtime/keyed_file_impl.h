// The inside of a KeyedFile, shared by the files that implement it: the engine that stores the
// cards, the position in key order, the current card and this open's hold state. Only the keyed-file
// service includes it; it must never be used by the program.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "runtime/keyed_file.h"
#include "store/card_store.h"
#include "store/key_value.h"
#include "store/record_layout.h"

namespace runtime {

// The store's engine interface, as the keyed files use it.
using store::CardStore;
using store::Holder;
using store::Position;
using store::RecordLayout;
using store::Status;
using store::WriteTransaction;
using store::KeyPosition;
using store::key_position;

struct KeyedFile::Impl {
  Impl(Runtime& r, std::string p, FileDeclaration d, std::span<char> rec);

  bool declaration_fits() const;  // every field, and the key field, lies inside the record buffer
  bool open_store(bool for_rebuild);
  void forget_position();

  // Reporting: each sets the runtime's error code and returns whether it succeeded.
  bool fail(int code, std::string text = {});
  bool fail(const Status& s) { return fail(s.code, s.text); }
  bool succeed();
  // What every operation leaves true, checked as it reports its outcome (in builds with assertions):
  // a hold is always on the current card.
  bool holds_current_card() const { return !holding || current != 0; }
  // The outcome of an engine call, which also keeps or clears the file's trouble.
  bool check(const Status& s);

  // Reading (keyed_file.cpp). The first card in `forward` direction from the position, into the
  // buffer when `fill`; sets `more` when another card lies beyond it.
  enum class Found { kCard, kNone, kError };
  Found read_from(const Position& p, bool forward, bool fill, Position* card_position, bool* more);
  bool exists_beyond(bool forward);
  // Reads the next (forward) or previous card into the buffer and moves the position onto it.
  void read_step(bool forward);
  void position_after(int64_t record_number, std::string key);
  void set_start_position();
  bool read_held(int64_t record_number);
  // While the runtime batches reads, the first read of a key's handling begins a read transaction
  // (where the engine gains by one), which the runtime ends at its next wait (or a write, or
  // closing, ends first).
  void reading();
  void end_reads();

  // A bulk read from the start position (keyed_file_bulk.cpp): `read` runs the engine's read with
  // what to do for each card, which is the current card while `take` looks at it.
  void read_many(const std::function<Status(const std::function<bool(int64_t)>&)>& read,
                 const std::function<bool()>& take);

  // Parts of a write, inside its transaction (keyed_file_write.cpp).
  bool admits_duplicates() const { return (decl.key_attributes & FileDeclaration::kAdmitsDuplicates) != 0; }
  bool key_refused(const std::string& key, int64_t record_number);  // 40 when the key admits no duplicate
  bool insert_record(int64_t& number);
  bool drop_holds();

  Runtime& rt;
  std::string path;
  FileDeclaration decl;
  RecordLayout layout;  // of `decl`, made once: a write needs it for every card
  std::span<char> record;
  std::string* kept = nullptr;  // the kept buffer, while the program uses one
  std::unique_ptr<CardStore> store;

  Position pos;
  std::optional<bool> eof, bof;  // answers of the end tests, while known
  int64_t current = 0;
  bool hold_pending = false;
  bool holding = false;  // this open holds a record (another station may have cleared it since)
  std::string trouble;
  bool reads_handed_over = false;  // the runtime holds how to end this open's read transaction
};

}  // namespace runtime
