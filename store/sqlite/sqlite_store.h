// The SQLite engine of the keyed-file service: the file `path` in the file system, in WAL mode,
// shared by the stations of one host. Holds live in the file's holds table and die with their
// process. Only the keyed-file service uses it.
//
// The lock discipline: nothing but SQLite opens the data file, its -wal, -shm or -journal. On POSIX
// systems closing any descriptor of a file drops every lock the process holds on it, SQLite's own
// included, and a process whose locks are gone lets another take the file for its last user, which
// then deletes the log under it. So every other look at the file goes through SQLite (its header
// through SQLite's file layer, the log's sync through SQLite's handle of it), or is a stat() or
// access() that opens nothing; the file is never renamed, replaced or removed while in use, the
// process never forks, and every program and test of a build links the one copy of SQLite.
#pragma once
#include <sys/stat.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/card_store.h"
#include "store/sqlite/sqlite_db.h"
#include "store/sqlite/sqlite_holds.h"
#include "store/sqlite/sqlite_schema.h"

namespace store {

// The page cache of one connection, in KiB (negative: a size rather than a page count). Browsing
// needs only the pages on the path to the cards read, so memory stays flat whatever the file's size.
inline constexpr const char* kCacheSize = "PRAGMA cache_size = -2048";

// How long a connection waits for another station's lock on the file before giving up (milliseconds).
inline constexpr int kBusyTimeout = 10000;

// A card's kept properties as a column of a read of the cards table: "" when it has none.
inline constexpr const char* kKeptOfCard = "coalesce((SELECT properties FROM kept WHERE kept.recno = cards.recno), '')";
// The same for a read of many cards, which joins the kept table to the cards (kKeptJoin after
// "FROM cards"): a third of the time of the column above, which looks each card's up apart.
inline constexpr const char* kKeptColumn = "coalesce(kept.properties, '')";
inline constexpr const char* kKeptJoin = " LEFT JOIN kept ON kept.recno = cards.recno";

// The settings every connection to a file gets (sqlite_open.cpp).
void harden(sql::Connection& db);

class SqliteStore final : public CardStore {
 public:
  SqliteStore(std::string path, FileDeclaration declaration);

  Status open(bool for_rebuild) override;
  Status create() override;
  Status rebuild_key() override;
  void close() override;
  bool is_open() const override { return db_.is_open() || reopen_pending_; }
  bool read_only() const override { return read_only_; }
  std::string name() const override { return path_; }
  bool stored_at(const std::string& path) const override;

  Status walk(const Position& p, bool forward, std::span<char> record, std::optional<Position>& card,
              bool* more) override;
  Status read(int64_t number, std::span<char> record, std::optional<std::string>& key, std::string* kept) override;
  Status scan(ReadOrder order, std::span<char> record, std::string* kept, const RowFilter& wanted,
              const std::function<bool(int64_t)>& take) override;
  Status search(std::span<char> record, std::string* kept, const std::function<RowFilter()>& make_filter,
                const std::function<bool(int64_t)>& take) override;
  bool begin_reads() override;
  void end_reads() override;

  Status begin() override;
  Status commit() override;
  void rollback() override;
  Status key_taken(const std::string& key, int64_t except, bool& taken) override;
  Status insert(std::span<const char> record, int64_t& number) override;
  Status update(int64_t number, std::span<const char> record, bool& found) override;
  Status erase(int64_t number, bool& found) override;
  Status write_kept(int64_t number, std::string_view kept) override;
  Status sync_links(const std::function<void(const SyncLink&)>& take) override;
  Status sync_setting(std::string_view name, std::string& value) override;
  Status write_sync_link(const SyncLink& link) override;
  Status erase_sync_link(int64_t number) override;
  Status write_sync_setting(std::string_view name, std::string_view value) override;
  Status holder_of(int64_t number, Holder& holder) override;
  Status take_hold(int64_t number) override;
  Status drop_holds() override;
  void bulk_load(bool on) override;
  Status flush() override;

 private:
  // Opening (sqlite_open.cpp): whether the file may be written or only read, and whether it is in
  // WAL mode.
  enum class Access { kReadWrite, kReadOnly };
  Status probe_existing(Access& mode, bool& wal);
  Status checks_pass(bool for_rebuild);  // in one read transaction
  Status checks_in_transaction(bool for_rebuild);
  Status upgrade();  // to kFileFormat, in one write transaction
  bool prepare_statements();
  // A file this station may only read (sqlite_read_only.cpp): opened so that SQLite makes no file
  // beside it, following the stations that write it meanwhile.
  Status open_read_only(bool wal);
  // Before a read: opens the file anew when a station has begun writing it since it was opened as
  // unchanging (or when opening it anew failed before).
  Status see_writers();
  // After a whole-file read of an unchanging file: `read`, or a failure when the file changed.
  Status unchanged_since_read_began(const Status& read) const;
  // At the end of a batch of reads: a reader of a file a station writes closes its connection, to
  // open the file anew at the next read (see_writers).
  void let_go_while_waiting();
  void end_read_transaction();
  void close_connection();
  // The status of a failed SQLite call on the store's connection.
  Status failed(int sqlite_result) const;
  Status key_written(int64_t number);
  // The scan itself, in one statement.
  Status scan_cards(ReadOrder order, std::span<char> record, std::string* kept, const RowFilter& wanted,
                    const std::function<bool(int64_t)>& take);

  std::string path_;
  FileDeclaration decl_;
  FileSchema schema_;
  sql::Connection db_;
  struct Statements {
    sql::Statement first, last;                     // from the start of the key order
    sql::Statement forward_from, forward_after;     // >= and > a position
    sql::Statement backward_from, backward_before;  // <= and < a position
    sql::Statement by_number, insert, update, remove, key_taken, checked;
    sql::Statement by_number_kept, write_kept, remove_kept;  // the kept properties
    sql::Statement links, setting, write_link, erase_link, write_setting;  // the sync's state
    std::array<sql::Statement*, 20> all() {
      return {&first,  &last,   &forward_from, &forward_after, &backward_from,  &backward_before,
              &by_number, &insert, &update,    &remove,        &key_taken,      &checked,
              &by_number_kept, &write_kept, &remove_kept, &links, &setting,
              &write_link, &erase_link, &write_setting};
    }
  } st_;
  RecordHolds holds_;
  // Who this open is in the holds table, made when it first deals with a hold: reading the process's
  // start time is no part of showing the first screen.
  const HolderIdentity& me();
  std::optional<HolderIdentity> me_;
  std::vector<std::string> bound_;  // the texts of the card being written, bound without a copy
  bool bulk_ = false;
  bool read_only_ = false;
  // Read-only and opened as an unchanging file (no station wrote it when it was opened): the state
  // of the data file then, which a station that writes it since changes.
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const Stamp& other) const;
  };
  std::optional<Stamp> stamp() const;
  std::optional<Stamp> unchanging_;
  bool reopen_pending_ = false;  // the connection was closed to open the file anew, which has not yet succeeded
  int format_ = 0;  // of the file, as its checks found it
};

}  // namespace store
