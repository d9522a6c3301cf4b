// The database layout of a keyed file: creation, the stored declaration, and the check and rebuild
// of the derived key. It never opens, closes or begins anything: the caller owns connection and
// transaction.
#include "store/sqlite/sqlite_schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "pc/code_page_437.h"
#include "store/file_format.h"
#include "store/key_value.h"

namespace store {

namespace {

constexpr const char* kCardsTable = "cards";
constexpr const char* kKeyVersionName = "key_version";
constexpr const char* kAddedTrigger = "cards_added";
constexpr const char* kChangedTrigger = "cards_key_changed";
// How many cards from each end of the file the key check recomputes on every open.
constexpr int kSampleCards = 8;
constexpr int kRebuildBatch = 512;

const char* const kTables[] = {"record_declaration", "field_declaration", "picture_declaration", "file_meta",
                               kCardsTable, "holds", "key_check"};

std::string_view bare_name(std::string_view name) { return RecordLayout::bare_name(name); }

int run(sql::Connection& db, const std::string& text) { return db.exec(text.c_str()); }

int prepare(sql::Connection& db, sql::Statement& s, const std::string& text) { return s.prepare(db, text); }

// The cards table's indexes as SQLite lists them: how each was made ("c" by CREATE INDEX, "u" by a
// UNIQUE constraint, "pk" by the primary key) and whether it covers only some rows. The plain
// pragma, not its table-valued form: the table name is the service's own, and the form with a
// bound name costs SQLite a statement of its own for every use.
struct IndexEntry {
  std::string name, origin;
  bool partial = false;
};

int list_indexes(sql::Connection& db, std::vector<IndexEntry>& indexes) {
  sql::Statement s;
  if (int rc = prepare(db, s, std::string("PRAGMA index_list(") + kCardsTable + ")"); rc != SQLITE_OK) return rc;
  sql::Query q(s);
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) indexes.push_back({std::string(q.text(1)), std::string(q.text(3)), q.integer(4) != 0});
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace

FileSchema::FileSchema(const FileDeclaration& declaration) : decl_(declaration), layout_(declaration) {
  key_name_ = decl_.key_name.empty() ? std::string("KEY") : std::string(bare_name(decl_.key_name));
  key_column_ = sql::quoted(key_name_);
  index_name_ = sql::quoted("cards_by_" + key_name_);
  select_list_ = "cards.recno, " + key_column_;  // named apart from kept.recno where the reads join it
  for (const FieldDeclaration& f : decl_.fields) {
    columns_.push_back(sql::quoted(bare_name(f.name)));
    select_list_ += ", " + columns_.back();
  }
  if (decl_.key_field >= 0 && decl_.key_field < field_count()) key_field_column_ = columns_[decl_.key_field];
}

std::string FileSchema::key_of(std::span<const char> record) const { return layout_.key_of(record); }

int FileSchema::create(sql::Connection& db) const {
  std::string cards = "CREATE TABLE cards(recno INTEGER PRIMARY KEY AUTOINCREMENT, " + key_column_ + " TEXT NOT NULL";
  for (const std::string& c : columns_) cards += ", " + c + " TEXT NOT NULL DEFAULT ''";
  cards += ")";
  const std::string statements[] = {
      "CREATE TABLE record_declaration(record_name TEXT NOT NULL, prefix TEXT NOT NULL, key_name TEXT NOT NULL, "
      "key_field INTEGER NOT NULL, key_attributes INTEGER NOT NULL)",
      "CREATE TABLE field_declaration(number INTEGER PRIMARY KEY, name TEXT NOT NULL, type TEXT NOT NULL, "
      "field_offset INTEGER NOT NULL, width INTEGER NOT NULL, picture INTEGER NOT NULL)",
      "CREATE TABLE picture_declaration(number INTEGER PRIMARY KEY, picture TEXT NOT NULL)",
      "CREATE TABLE file_meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
      cards,
      // owner = process id + its start time (a reused pid is not the holder) + the token of one open.
      "CREATE TABLE holds(recno INTEGER PRIMARY KEY, pid INTEGER NOT NULL, started INTEGER NOT NULL, "
      "token INTEGER NOT NULL, since INTEGER NOT NULL)",
      "CREATE TABLE key_check(recno INTEGER PRIMARY KEY)",
  };
  for (const std::string& s : statements)
    if (int rc = run(db, s); rc != SQLITE_OK) return rc;
  if (int rc = write_declaration(db); rc != SQLITE_OK) return rc;
  if (int rc = rebuild_key(db); rc != SQLITE_OK) return rc;
  return upgrade(db, 1);
}

int FileSchema::read_format(sql::Connection& db, int& format) const {
  sql::Statement s;
  if (int rc = prepare(db, s, "SELECT value FROM file_meta WHERE name = ?1"); rc != SQLITE_OK) return rc;
  sql::Query q(s);
  int rc = q.bind(1, kFormatName).step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
  // A value beyond any format (or not a number at all) is a format this program cannot know.
  format = rc == SQLITE_DONE ? 1 : static_cast<int>(std::clamp<int64_t>(q.integer(0), 1, std::numeric_limits<int>::max()));
  if (rc == SQLITE_ROW && q.is_text(0)) format = std::numeric_limits<int>::max();
  return SQLITE_OK;
}

int FileSchema::upgrade(sql::Connection& db, int from) const {
  for (const FormatStep& step : format_steps()) {
    if (step.to <= from) continue;
    for (std::string_view statement : step.sqlite)
      if (int rc = run(db, std::string(statement)); rc != SQLITE_OK) return rc;
  }
  sql::Statement s;
  if (int rc = prepare(db, s, "INSERT OR REPLACE INTO file_meta(name, value) VALUES (?1, ?2)"); rc != SQLITE_OK)
    return rc;
  sql::Query q(s);
  return q.bind(1, kFormatName).bind(2, kFileFormat).run();
}

int FileSchema::write_declaration(sql::Connection& db) const {
  sql::Statement record, field, picture;
  int rc = prepare(db, record, "INSERT INTO record_declaration VALUES (?1, ?2, ?3, ?4, ?5)");
  if (rc == SQLITE_OK) rc = prepare(db, field, "INSERT INTO field_declaration VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (rc == SQLITE_OK) rc = prepare(db, picture, "INSERT INTO picture_declaration VALUES (?1, ?2)");
  if (rc != SQLITE_OK) return rc;
  {
    sql::Query q(record);
    q.bind(1, pc::cp437_to_utf8(decl_.record_name)).bind(2, pc::cp437_to_utf8(decl_.prefix));
    q.bind(3, pc::cp437_to_utf8(decl_.key_name)).bind(4, decl_.key_field).bind(5, decl_.key_attributes);
    if ((rc = q.run()) != SQLITE_OK) return rc;
  }
  int64_t number = 1;
  for (const FieldDeclaration& f : decl_.fields) {
    sql::Query q(field);
    q.bind(1, number++).bind(2, pc::cp437_to_utf8(f.name)).bind(3, f.picture ? "picture" : "string");
    q.bind(4, f.offset).bind(5, f.width).bind(6, f.picture_number);
    if ((rc = q.run()) != SQLITE_OK) return rc;
  }
  number = 1;
  for (const std::string& p : decl_.pictures) {
    sql::Query q(picture);
    if ((rc = q.bind(1, number++).bind(2, pc::cp437_to_utf8(p)).run()) != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

int FileSchema::kind(sql::Connection& db, Kind& kind) const {
  sql::Statement s;
  if (int rc = prepare(db, s, "SELECT 1 FROM sqlite_schema WHERE type = ?1 AND name = ?2"); rc != SQLITE_OK) return rc;
  kind = Kind::kKeyedFile;
  for (const char* table : kTables) {
    sql::Query q(s);
    int rc = q.bind(1, "table").bind(2, table).step();
    if (rc == SQLITE_DONE) kind = Kind::kForeign;
    else if (rc != SQLITE_ROW) return rc;
  }
  return SQLITE_OK;
}

int FileSchema::read_declaration(sql::Connection& db, FileDeclaration& stored, bool& well_formed) const {
  sql::Statement record, fields, pictures;
  int rc = prepare(db, record, "SELECT record_name, prefix, key_name, key_field, key_attributes FROM record_declaration");
  if (rc == SQLITE_OK)
    rc = prepare(db, fields, "SELECT name, type, field_offset, width, picture FROM field_declaration ORDER BY number");
  if (rc == SQLITE_OK) rc = prepare(db, pictures, "SELECT picture FROM picture_declaration ORDER BY number");
  if (rc != SQLITE_OK) return rc;
  stored = FileDeclaration{};
  well_formed = true;
  int rows = 0;
  sql::Query r(record);
  while ((rc = r.step()) == SQLITE_ROW) {
    stored.record_name = pc::utf8_to_cp437(r.text(0));
    stored.prefix = pc::utf8_to_cp437(r.text(1));
    stored.key_name = pc::utf8_to_cp437(r.text(2));
    stored.key_field = static_cast<int>(r.integer(3));
    stored.key_attributes = static_cast<int>(r.integer(4));
    ++rows;
  }
  if (rc != SQLITE_DONE) return rc;
  if (rows != 1) well_formed = false;
  sql::Query f(fields);
  while ((rc = f.step()) == SQLITE_ROW) {
    FieldDeclaration field;
    field.name = pc::utf8_to_cp437(f.text(0));
    field.picture = f.text(1) == "picture";
    field.offset = static_cast<int>(f.integer(2));
    field.width = static_cast<int>(f.integer(3));
    field.picture_number = static_cast<int>(f.integer(4));
    if (!field.picture && f.text(1) != "string") well_formed = false;
    stored.fields.push_back(std::move(field));
  }
  if (rc != SQLITE_DONE) return rc;
  sql::Query p(pictures);
  while ((rc = p.step()) == SQLITE_ROW) stored.pictures.push_back(pc::utf8_to_cp437(p.text(0)));
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int FileSchema::check_numbering(sql::Connection& db, Numbering& numbering) const {
  numbering = Numbering::kGood;
  // The record number is the row number only as the one primary-key column declared INTEGER, with
  // no primary-key index of its own (a WITHOUT ROWID table or INTEGER PRIMARY KEY DESC has one).
  sql::Statement columns;
  int rc = prepare(db, columns, std::string("PRAGMA table_info(") + kCardsTable + ")");
  if (rc != SQLITE_OK) return rc;
  int key_columns = 0;
  bool integer_recno_key = false;
  {
    sql::Query q(columns);
    while ((rc = q.step()) == SQLITE_ROW) {
      // Columns: cid, name, type, notnull, dflt_value, pk (its place in the primary key, 0 outside).
      const int64_t place = q.integer(5);
      if (place > 0) ++key_columns;
      if (place == 1 && q.text(1) == "recno" && sqlite3_stricmp(std::string(q.text(2)).c_str(), "INTEGER") == 0)
        integer_recno_key = true;
    }
    if (rc != SQLITE_DONE) return rc;
  }
  std::vector<IndexEntry> indexes;
  if ((rc = list_indexes(db, indexes)) != SQLITE_OK) return rc;
  const bool key_index = std::any_of(indexes.begin(), indexes.end(), [](const IndexEntry& i) { return i.origin == "pk"; });
  if (key_columns != 1 || !integer_recno_key || key_index) {
    numbering = Numbering::kNotUnique;
    return SQLITE_OK;
  }
  // Each bound is one step along the table's own b-tree; the sequence table may be missing when the
  // file has never held a card.
  sql::Statement ends, sequence_table, sequence;
  rc = prepare(db, ends, "SELECT (SELECT min(recno) FROM cards), (SELECT max(recno) FROM cards)");
  if (rc == SQLITE_OK) rc = prepare(db, sequence_table, "SELECT 1 FROM sqlite_schema WHERE name = 'sqlite_sequence'");
  if (rc != SQLITE_OK) return rc;
  int64_t lowest = 1, highest = 0;
  {
    sql::Query q(ends);
    if ((rc = q.step()) != SQLITE_ROW) return rc;
    if (!q.is_null(0)) lowest = q.integer(0);
    if (!q.is_null(1)) highest = q.integer(1);
  }
  {
    sql::Query t(sequence_table);
    if ((rc = t.step()) != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    if (rc == SQLITE_ROW) {
      if ((rc = prepare(db, sequence, "SELECT seq FROM sqlite_sequence WHERE name = ?1")) != SQLITE_OK) return rc;
      sql::Query q(sequence);
      if ((rc = q.bind(1, kCardsTable).step()) != SQLITE_ROW && rc != SQLITE_DONE) return rc;
      if (rc == SQLITE_ROW) highest = std::max(highest, q.integer(0));
    }
  }
  if (lowest < 1 || highest >= kLastRecordNumber) numbering = Numbering::kOutOfRange;
  return SQLITE_OK;
}

int FileSchema::check_key(sql::Connection& db, KeyState& state) const {
  state = KeyState::kGood;
  bool good = false;
  if (int rc = check_index(db, good); rc != SQLITE_OK) return rc;
  if (!good) {
    state = KeyState::kOtherLayout;
    return SQLITE_OK;
  }
  sql::Statement version;
  if (int rc = prepare(db, version, "SELECT value FROM file_meta WHERE name = ?1"); rc != SQLITE_OK) return rc;
  sql::Query v(version);
  int rc = v.bind(1, kKeyVersionName).step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
  if (rc == SQLITE_DONE || v.integer(0) != kKeyVersion) {
    state = KeyState::kStale;
    return SQLITE_OK;
  }
  rc = check_values(db, good);
  // A damaged index shows itself as corruption while it is read: rebuilding the key repairs it.
  if ((rc & 0xFF) == SQLITE_CORRUPT) {
    state = KeyState::kStale;
    return SQLITE_OK;
  }
  if (rc != SQLITE_OK) return rc;
  if (!good) state = KeyState::kStale;
  return SQLITE_OK;
}

int FileSchema::check_index(sql::Connection& db, bool& good) const {
  good = false;
  std::vector<IndexEntry> indexes;
  int rc = list_indexes(db, indexes);
  if (rc != SQLITE_OK) return rc;
  sql::Statement trigger;
  rc = prepare(db, trigger, "SELECT 1 FROM sqlite_schema WHERE type = ?1 AND name = ?2 AND tbl_name = ?3");
  if (rc != SQLITE_OK) return rc;
  const std::pair<std::string, std::string> wanted[] = {{key_name_, "BINARY"}, {"recno", "BINARY"}};
  for (const IndexEntry& index : indexes) {
    if (index.origin != "c" || index.partial) continue;
    // A pragma takes no bound values: the index's name, which comes from the file, is quoted as
    // an identifier, as the rebuild quotes it to drop the index.
    sql::Statement info;
    if ((rc = prepare(db, info, "PRAGMA index_xinfo(" + sql::quoted(index.name) + ")")) != SQLITE_OK) return rc;
    sql::Query q(info);
    std::size_t n = 0;
    bool same = true;
    // Columns: seqno, cid, name, desc, coll, key (1 for the indexed columns, 0 for the row number
    // every index ends with), in the order of seqno.
    while ((rc = q.step()) == SQLITE_ROW) {
      if (q.integer(5) != 1) continue;
      same = same && n < 2 && q.text(2) == wanted[n].first && q.text(4) == wanted[n].second && q.integer(3) == 0;
      ++n;
    }
    if (rc != SQLITE_DONE) return rc;
    if (same && n == 2) good = true;
  }
  for (const char* name : {kAddedTrigger, kChangedTrigger}) {
    sql::Query t(trigger);
    rc = t.bind(1, "trigger").bind(2, name).bind(3, kCardsTable).step();
    if (rc == SQLITE_DONE) good = false;
    else if (rc != SQLITE_ROW) return rc;
  }
  return SQLITE_OK;
}

int FileSchema::check_values(sql::Connection& db, bool& good) const {
  good = true;
  const std::string pair = key_field_column_ + ", " + key_column_;
  // Cards written by another tool since the last rebuild, then a sample from both ends of the file
  // and of the key order. A key value that is not text (another tool's number, say) sorts before or
  // after every text, so it shows at one end of the key order, where it would hide the cards that
  // follow it.
  struct Check {
    std::string text;
    bool sample;
  };
  const Check checks[] = {
      {"SELECT c." + key_field_column_ + ", c." + key_column_ + " FROM key_check k JOIN cards c ON c.recno = k.recno",
       false},
      {"SELECT " + pair + " FROM cards ORDER BY " + key_column_ + ", recno LIMIT ?1", true},
      {"SELECT " + pair + " FROM cards ORDER BY " + key_column_ + " DESC, recno DESC LIMIT ?1", true},
      {"SELECT " + pair + " FROM cards ORDER BY recno DESC LIMIT ?1", true},
  };
  for (const Check& check : checks) {
    sql::Statement s;
    if (int rc = prepare(db, s, check.text); rc != SQLITE_OK) return rc;
    sql::Query q(s);
    if (check.sample) q.bind(1, kSampleCards);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW)
      if (!q.is_text(1) || key_value(pc::utf8_to_cp437(q.text(0))) != q.text(1)) good = false;
    if (rc != SQLITE_DONE) return rc;
  }
  return SQLITE_OK;
}

int FileSchema::rebuild_key(sql::Connection& db) const {
  std::vector<IndexEntry> indexes;
  if (int rc = list_indexes(db, indexes); rc != SQLITE_OK) return rc;
  std::vector<std::string> drops = {std::string("DROP TRIGGER IF EXISTS ") + kAddedTrigger,
                                    std::string("DROP TRIGGER IF EXISTS ") + kChangedTrigger};
  for (const IndexEntry& index : indexes)
    if (index.origin == "c") drops.push_back("DROP INDEX " + sql::quoted(index.name));
  for (const std::string& s : drops)
    if (int rc = run(db, s); rc != SQLITE_OK) return rc;

  sql::Statement read, write;
  int rc = prepare(db, read, "SELECT recno, " + key_field_column_ + ", " + key_column_ +
                                 " FROM cards WHERE recno > ?1 ORDER BY recno LIMIT ?2");
  if (rc == SQLITE_OK) rc = prepare(db, write, "UPDATE cards SET " + key_column_ + " = ?1 WHERE recno = ?2");
  if (rc != SQLITE_OK) return rc;
  int64_t after = std::numeric_limits<int64_t>::min();
  for (;;) {
    std::vector<std::pair<int64_t, std::string>> changed;
    int rows = 0;
    {
      sql::Query q(read);
      q.bind(1, after).bind(2, kRebuildBatch);
      while ((rc = q.step()) == SQLITE_ROW) {
        ++rows;
        after = q.integer(0);
        std::string key = key_value(pc::utf8_to_cp437(q.text(1)));
        if (!q.is_text(2) || q.text(2) != key) changed.emplace_back(after, std::move(key));
      }
      if (rc != SQLITE_DONE) return rc;
    }
    for (const auto& [recno, key] : changed) {
      sql::Query u(write);
      if ((rc = u.bind(1, key).bind(2, recno).run()) != SQLITE_OK) return rc;
    }
    if (rows < kRebuildBatch) break;
  }

  const std::string creates[] = {
      "CREATE INDEX " + index_name_ + " ON cards(" + key_column_ + ", recno)",
      std::string("CREATE TRIGGER ") + kAddedTrigger +
          " AFTER INSERT ON cards BEGIN INSERT OR IGNORE INTO key_check(recno) VALUES (NEW.recno); END",
      std::string("CREATE TRIGGER ") + kChangedTrigger + " AFTER UPDATE OF " + key_field_column_ + ", " + key_column_ +
          " ON cards BEGIN INSERT OR IGNORE INTO key_check(recno) VALUES (NEW.recno); END",
      "DELETE FROM key_check",
  };
  for (const std::string& s : creates)
    if ((rc = run(db, s)) != SQLITE_OK) return rc;
  sql::Statement version;
  if ((rc = prepare(db, version, "INSERT OR REPLACE INTO file_meta(name, value) VALUES (?1, ?2)")) != SQLITE_OK) return rc;
  sql::Query v(version);
  return v.bind(1, kKeyVersionName).bind(2, kKeyVersion).run();
}

std::string FileSchema::insert_sql() const {
  std::string names = key_column_, values = "?1";
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    names += ", " + columns_[i];
    values += ", ?" + std::to_string(i + 2);
  }
  // OR FAIL: a failed insert ends its statement without undoing it alone, which spares SQLite the
  // statement journal (a copy of every page the insert and its trigger touch); a failed insert always
  // rolls back its whole transaction, so nothing of it stays either way.
  return "INSERT OR FAIL INTO cards(" + names + ") VALUES (" + values + ")";
}

std::string FileSchema::update_sql() const {
  std::string sets = key_column_ + " = ?1";
  for (std::size_t i = 0; i < columns_.size(); ++i) sets += ", " + columns_[i] + " = ?" + std::to_string(i + 2);
  return "UPDATE cards SET " + sets + " WHERE recno = ?" + std::to_string(columns_.size() + 2);
}

void FileSchema::bind_record(sql::Query& q, std::span<const char> record, std::vector<std::string>& texts) const {
  texts.resize(static_cast<std::size_t>(field_count()) + 1);
  texts[0] = key_of(record);
  q.bind_kept(1, texts[0]);
  for (int i = 0; i < field_count(); ++i) {
    std::string& text = texts[static_cast<std::size_t>(i) + 1];
    layout_.field_text(record, i, text);
    q.bind_kept(i + 2, text);
  }
}

void FileSchema::read_record(const sql::Query& q, int first, std::span<char> record) const {
  for (int i = 0; i < field_count(); ++i) layout_.set_field(record, i, q.text(first + i));
}

}  // namespace store
