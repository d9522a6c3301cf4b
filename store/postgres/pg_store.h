// The PostgreSQL engine of the keyed-file service: one card file is one schema of a database (named
// by the file: "LAST.dat" is schema "LAST"), so one database holds several card files and stations
// on several computers share them through the server. A write transaction first locks the file's
// writer row, so the writes of one file follow one another as on SQLite. A hold is a row of the
// file's holds table under the random token of one open; every open keeps a session advisory lock on
// its token, so the server itself ends a hold when its holder's session ends (a crashed or unplugged
// station), and a live hold is one whose token lock is still taken. A lost session is taken up again
// on the next call. A write whose COMMIT got no answer is looked up on the new session before the
// next write (pg_store.cpp). Only the keyed-file service uses it.
#pragma once
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/card_store.h"
#include "store/postgres/pg_db.h"
#include "store/record_layout.h"

namespace store {

// The schema that holds the file a program names by `path`: its name without directory and ".dat".
std::string file_set_name(const std::string& path);

class PgStore final : public CardStore {
 public:
  PgStore(std::string connection, std::string name, FileDeclaration declaration);

  Status open(bool for_rebuild) override;
  Status create() override;
  Status rebuild_key() override;
  void close() override;
  bool is_open() const override { return open_; }
  bool read_only() const override { return false; }
  std::string name() const override;
  bool stored_at(const std::string&) const override { return false; }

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
  Status holder_of(int64_t number, Holder& holder) override;
  Status take_hold(int64_t number) override;
  Status drop_holds() override;
  void bulk_load(bool) override {}
  Status flush() override { return {}; }

 private:
  // Opening and the layout of the file (pg_schema.cpp).
  Status connect();
  Status check_file(bool for_rebuild);
  Status check_rights(std::span<const std::pair<const char*, const char*>> rights);
  Status upgrade();  // to kFileFormat, in one write transaction
  Status read_declaration(FileDeclaration& stored, bool& well_formed);
  Status check_key(int& code);
  Status start_session();
  bool prepare_statements();
  std::string table(const char* name) const;
  // A card's kept properties as a column of a read of the cards table: "" when it has none.
  std::string kept_of_card() const;
  // The trigger that notes cards another client wrote in the key-check table, and its function.
  std::vector<std::string> key_note_sql() const;
  Status key_written(int64_t number);

  // A session lost between two calls is taken up again before the next one; a call made on a lost
  // session fails with the connection's message.
  Status usable();
  Status settle();
  Status failed(const pg::Result& r) const;
  Status lost_connection() const;
  Status run(const char* statement, const pg::Params& params, pg::Result& out);
  pg::Params record_params(std::span<const char> record) const;
  void fill(const pg::Result& r, int row, std::span<char> record) const;

  std::string connection_;
  std::string name_;
  FileDeclaration decl_;
  RecordLayout layout_;
  std::string schema_, key_column_, index_name_, select_list_;
  std::vector<std::string> columns_;
  pg::Connection db_;
  bool open_ = false;
  bool session_ = false;  // the session has its settings, the token lock and the statements
  bool in_transaction_ = false;
  int64_t token_ = 0;
  int format_ = 0;  // of the file, as its checks found it

  // A card a write transaction added: the record as given, the number it got, and whether an earlier
  // transaction had stored it (the transaction only answered with it).
  struct Added {
    std::string record;
    int64_t number = 0;
    bool stored_before = false;
  };
  // A write transaction whose COMMIT was sent but never answered: the server's id of it, and the
  // cards it added.
  struct Unanswered {
    int64_t xid = 0;
    std::vector<Added> added;
  };
  int64_t xid_ = 0;                       // the open write transaction's id
  std::vector<Added> added_;              // the cards it added so far
  std::optional<Unanswered> unanswered_;  // the last commit, when its answer was lost
  std::deque<Added> replay_;              // cards of an unanswered commit that turned out committed
};

}  // namespace store
