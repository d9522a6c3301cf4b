// The keyed-file service: a file of fixed-layout records with one key, shared by several processes
// (stations), stored as an SQLite database on one host or in a PostgreSQL database that stations on
// several computers share. The program sees a record buffer it owns,
// record numbers that never change and are never reused, and a key order in which equal key values
// are ordered by record number. Every operation reports its outcome through the runtime's error code
// (0 = success) and never throws. While a program runs, the reads of one key's handling share one
// read transaction, which the runtime ends before it waits for input; outside a program each read
// is its own. No lock is held while a person types.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/file_declaration.h"
#include "store/sync_link.h"

namespace runtime {

class Runtime;
// The declaration a keyed file is made and opened with.
using store::FieldDeclaration;
using store::FileDeclaration;
using store::kLastRecordNumber;

class KeyedFile {
 public:
  // `record` is the program's record buffer for this file; it must outlive the KeyedFile.
  KeyedFile(Runtime& rt, std::string path, FileDeclaration declaration, std::span<char> record);
  ~KeyedFile();
  KeyedFile(const KeyedFile&) = delete;
  KeyedFile& operator=(const KeyedFile&) = delete;

  // Opening and closing. open_shared: 2 missing, 5 access denied (not even readable), 46 the key must
  // be rebuilt, 56 the key was built for another layout, 47 the declaration differs or the cards table
  // no longer numbers its cards uniquely, 94 a record number out of range, 51 already open, 90 not a
  // data file, or another code for any other failure. A refused file is left as it was. A file this
  // station may read but not write opens read-only (read_only()).
  void open_shared();
  // Whether open_shared would take the file opened ahead of its use (store/open_ahead.h) and so end
  // at once, waiting at most `wait` for that open to end; false when it would open the file itself.
  bool opens_at_once_within(std::chrono::milliseconds wait) const;
  void create();        // creates an empty file (80 when one exists); leaves it closed
  void close();
  void build_keys();    // rebuilds the key of a closed file
  bool is_open() const;
  // Whether the open file may only be read: this station may not write it, or the directory that
  // holds it. It opens as any other; every write is refused with 92 (read-only) and changes nothing.
  bool read_only() const;

  // Writing. add stores the buffer as a new record (it becomes the current record); put rewrites
  // the current record; remove deletes it (33 when there is none, or it has gone). put and remove
  // release this station's hold. 40 when the key does not admit duplicates and the value exists.
  void add();
  void put();
  void remove();
  // Bulk loading, for tools that build a file: adds the buffer as a new record each time `fill`
  // has put the next one into it and returned true, all in one write transaction.
  void add_many(const std::function<bool()>& fill);

  // Bulk writing, for imports: adds the buffer as a new record each time `fill` has put the next one
  // into it and returned true, in transactions of at most `batch` records each, so other stations
  // wait for one batch at most; `committed` hears the number of records added after every batch.
  // A failure ends it with the batches before it stored. The batches are not synced to disk one by
  // one but all together when the last is in, so every record added is on disk when it returns.
  void add_batches(int batch, const std::function<bool()>& fill, const std::function<void(int64_t)>& committed);

  // Bulk reading, for tools that go through the whole file: puts every card in turn into the buffer
  // (pointer() is its record number) and calls `take`, until it returns false. All cards come from
  // one read transaction, a snapshot that other stations' writes do not wait for. `take` must not
  // use this file. Afterwards no card is current and the position is at the start.
  using Order = store::ReadOrder;
  void read_all(Order order, const std::function<bool()>& take);
  // The same for a search, in record-number order: a filter first sees each card's stored field
  // texts (UTF-8 as stored, in declaration order, trailing spaces trimmed, possibly longer than the
  // field), and only the cards it wants are put into the buffer and handed to `take`, so the cards
  // it rejects are never converted. Where the engine can, parts of the file are read at once on
  // connections of their own, all from the same snapshot: each part gets its own filter from
  // `make_filter`, called on the calling thread, and calls it on a thread of its own. `take` is
  // called on the calling thread, in record-number order.
  using RowFilter = store::RowFilter;
  void search(const std::function<RowFilter()>& make_filter, const std::function<bool()>& take);

  // Reading. A card read (by number or in key order) becomes the current card, and the position is
  // then at that card: next() returns the card after it, previous() the card before it. A read that
  // finds nothing leaves the buffer as it was. Key order compares last names without regard to case
  // or accents; equal values are ordered by record number.
  void get(int64_t record_number);   // read by record number: 35 (and no current card) when none
  void set_start();                  // next() reads the first card, previous() the last
  // Position P = (the buffer's key value, record number; 0 when not given, i.e. before every card of
  // that value): next() returns the first card at or after P, previous() the last card at or before
  // it. A buffer of lowest values lies before every card, one of highest values after every card.
  void set_key();
  void set_key(int64_t record_number);
  void next();                       // read the next card in key order: 33 at the end
  void previous();                   // read the previous card in key order: 33 at the beginning
  // After a read: just before that card, so next() returns it again. Otherwise: back over the card
  // previous() would return.
  void skip_back();
  // No card after the position (at or after P, after set_key); bof() mirrors it. Neither changes
  // the error code.
  bool eof() const;
  bool bof() const;
  int64_t pointer() const;           // record number of the current card, 0 when none

  // Kept properties: a text kept beside each record, by its record number, for what the record
  // cannot hold (UTF-8; the service never looks inside it, its users agree on what it says). A
  // record's kept text is removed with the record, in the same transaction, and put() without a
  // kept buffer leaves it as it is, so a program that knows nothing of kept texts keeps them intact.
  // use_kept(&text) makes `text` the kept buffer, which then travels with the record buffer: get()
  // (held or not), read_all() and search() fill it ("" for none), and add(), add_batches(),
  // add_many() and put() store it beside the record ("" for none) in the record's own transaction;
  // search()'s filter sees it as one more text after the fields. use_kept(nullptr) ends that.
  void use_kept(std::string* text);
  // The kept text of a record, without touching the buffers: "" when it has none, 35 when there is
  // no such record.
  void read_kept(int64_t record_number, std::string& text);
  // Sets a record's kept text ("" removes it) in one write transaction: 35 when there is no such
  // record.
  void write_kept(int64_t record_number, std::string_view text);

  // The CardDAV sync's state beside the cards: each card's link to a server's card (a link outlives
  // its card; store::SyncLink) and the sync's settings by name. read_sync_links hands every link to
  // `take`; read_sync_setting reads one ("" when there is none).
  using SyncLink = store::SyncLink;
  void read_sync_links(const std::function<void(const SyncLink&)>& take);
  void read_sync_setting(std::string_view name, std::string& value);
  // One write of the sync. A card is changed or deleted only while it is still `before` (a station
  // may have changed it since the sync read it) and no other live station holds it (a card on
  // someone's form is left as it is); each write says what became of it.
  struct SyncWrite {
    enum class Kind {
      kAdd,      // `record` and its kept text `kept` as a new card, linked by `link` unless its href is
                 // empty; the new card's number into `number` and `link.number`
      kReplace,  // card `number` becomes `record` with `kept`, linked by `link`
      kRemove,   // card `number` is deleted, and its link
      kLink,     // `link` is written (and the card's kept text becomes `kept`, with `set_kept`)
      kUnlink,   // the link of card `number` is removed
      kSetting,  // the setting `name` becomes `value`
    };
    enum class Outcome { kPending, kDone, kHeld, kChanged, kGone };
    Kind kind = Kind::kSetting;
    int64_t number = 0;
    std::string record, before;  // whole record buffers
    std::string kept;
    bool set_kept = false;
    SyncLink link;
    std::string name, value;
    Outcome outcome = Outcome::kPending;
  };
  // The writes in one write transaction, so other stations wait for one batch at most and a stop
  // between batches leaves each batch whole. A failure stores none of them (every outcome is left
  // pending). Afterwards no card is current and the position is at the start.
  void write_sync(std::vector<SyncWrite>& writes);

  // Holds. hold_next() makes the next get() hold the record it reads: while another live station
  // holds it, get() waits; after the runtime's hold time-out (Runtime::hold_wait() seconds of
  // waiting; 0 waits without limit) it clears that hold itself. A station holds one record of a file
  // at a time. A hold ends with release(), put(), remove(), close(), or the holder's death.
  void hold_next();
  void release();

  // The record buffer: all spaces, all lowest values, all highest values.
  void clear_blank();
  void clear_low();
  void clear_high();

  const FileDeclaration& declaration() const;

  // How messages name the file (UTF-8): its path, or its database and schema on a server, such as
  // `database "cards" schema "LAST"` (never the connection string).
  std::string name() const;

  // Whether `path` names the file's own storage in the file system: the data file or a file its
  // engine keeps beside it (by any name, a link included), which nothing else may ever write. On a
  // server the file has none.
  bool stored_at(const std::string& path) const;

  // What keeps the file from being read or written, if anything: the words of the last failure of
  // its database (not of a missing card or the end of the key order: a server that went away, a
  // disk that fails), kept until the next call of the database succeeds. The file stays open, and
  // the next call tries again.
  const std::string& trouble() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace runtime
