// How a keyed file lies in its SQLite database: the tables that carry the record declaration, the
// cards table (record number, derived key column, one TEXT column per field in UTF-8), the key index
// on (key value, record number), the table of record holds, and the key-check table that triggers
// fill whenever a card's key field or key value is written, so that edits made with another SQLite
// tool are found on the next open; and the tables the later file formats add (the kept properties
// of each card). It builds SQL only from the program's declaration (identifiers
// quoted); values are always bound. It never decides policy: callers map its results to error codes.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "store/file_declaration.h"
#include "store/record_layout.h"
#include "store/sqlite/sqlite_db.h"

namespace store {

class FileSchema {
 public:
  explicit FileSchema(const FileDeclaration& declaration);

  // Creates every table, index and trigger and writes the declaration and key version; the caller
  // runs it inside a transaction. Returns the SQLite result code.
  [[nodiscard]] int create(sql::Connection& db) const;

  // Whether the database holds the tables of a keyed file at all.
  enum class Kind { kKeyedFile, kForeign };
  [[nodiscard]] int kind(sql::Connection& db, Kind& kind) const;
  // The file's format (store/file_format.h): the "format" row of file_meta, 1 where there is none.
  [[nodiscard]] int read_format(sql::Connection& db, int& format) const;
  // Brings a file of format `from` up to kFileFormat by the format steps and notes the format;
  // inside the caller's write transaction.
  [[nodiscard]] int upgrade(sql::Connection& db, int from) const;
  // The declaration stored in the file; `well_formed` is false when it is not one this service writes
  // (several record rows, an unknown field type).
  [[nodiscard]] int read_declaration(sql::Connection& db, FileDeclaration& stored, bool& well_formed) const;

  // Whether the cards are numbered as this service numbers them: the record number is the table's
  // own row number (so unique and never NULL), and every card's number and the next one to be given
  // lie in 1 .. kLastRecordNumber.
  enum class Numbering { kGood, kNotUnique, kOutOfRange };
  [[nodiscard]] int check_numbering(sql::Connection& db, Numbering& numbering) const;

  // The state of the key: usable, built for another layout (index or triggers missing or different),
  // or its values no longer match the fold (other key version, or checked cards whose key differs).
  enum class KeyState { kGood, kOtherLayout, kStale };
  [[nodiscard]] int check_key(sql::Connection& db, KeyState& state) const;
  // Recomputes every key value and recreates the index and triggers; inside a write transaction.
  [[nodiscard]] int rebuild_key(sql::Connection& db) const;

  // SQL pieces for the service's own statements.
  const std::string& key_column() const { return key_column_; }
  // "recno, <key column>, <field columns...>" in declaration order; read_record takes the fields
  // from column `first`.
  const std::string& select_list() const { return select_list_; }
  std::string insert_sql() const;   // binds ?1 key value, ?2.. the fields
  std::string update_sql() const;   // binds ?1 key value, ?2.. the fields, last the record number

  // Binds the key value and the fields of `record` from parameter 1 on. The texts are made in
  // `texts` and bound from there without a copy, so `texts` must outlive the query.
  void bind_record(sql::Query& q, std::span<const char> record, std::vector<std::string>& texts) const;
  // Fills `record` from the field columns that start at `first` (space padded to each width).
  void read_record(const sql::Query& q, int first, std::span<char> record) const;
  std::string key_of(std::span<const char> record) const;
  int field_count() const { return static_cast<int>(decl_.fields.size()); }

 private:
  [[nodiscard]] int check_index(sql::Connection& db, bool& good) const;
  [[nodiscard]] int check_values(sql::Connection& db, bool& good) const;
  [[nodiscard]] int write_declaration(sql::Connection& db) const;

  FileDeclaration decl_;
  RecordLayout layout_;
  std::vector<std::string> columns_;  // quoted field columns
  std::string key_field_column_;      // quoted column of the key's field
  std::string key_name_;              // the key value column, unquoted
  std::string key_column_;            // quoted
  std::string index_name_;            // quoted index name
  std::string select_list_;
};

}  // namespace store
