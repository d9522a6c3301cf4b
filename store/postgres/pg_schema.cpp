// How a keyed file lies in a PostgreSQL database, and bringing it into use: the schema named by the
// file with the tables of the record declaration, the cards (record number from an identity that
// never gives a number twice, the key value as bytes so that the server orders it byte for byte, one
// text column per field in UTF-8), the key index on (key value, record number), the holds and the
// file's writer row, and the key-check table that a trigger fills whenever another client writes a
// card's key field or key value, so that such edits are found on the next open. Opening checks that the schema is a keyed file, that the declaration is the
// program's and that the key is sound, before anything is changed.
#include <algorithm>
#include <array>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "pc/code_page_437.h"
#include "store/file_errors.h"
#include "store/file_format.h"
#include "store/key_value.h"
#include "store/postgres/pg_store.h"

namespace store {

namespace {

constexpr const char* kTables[] = {"record_declaration", "field_declaration", "picture_declaration",
                                   "file_meta", "cards", "holds", "key_check"};
constexpr const char* kKeyTrigger = "cards_key_noted";
// The rights a station needs on the tables of the later formats, asked once the file has them.
constexpr std::pair<const char*, const char*> kKeptRights[] = {
    {"kept", "SELECT"}, {"kept", "INSERT"}, {"kept", "UPDATE"}, {"kept", "DELETE"}};
constexpr int kSampleCards = 8;  // cards from each end of the file the key check recomputes on open
constexpr int kRebuildBatch = 512;
// Every session's settings, made before it takes any lock. lock_timeout: how long a writer waits for
// another station's write transaction, and a new session after a lost one for the token lock that
// the server has not yet taken from the old one, before giving up. The TCP settings: how soon the
// server ends the session of a station that vanished from the network (10 s of silence, as the
// station allows the server), so that its open transaction, its writer row and its holds do not block
// the other stations, nor its own next session, for the two hours of the system's own keepalive.
constexpr const char* kSessionSettings =
    "SELECT set_config('lock_timeout', '10s', false), set_config('tcp_keepalives_idle', '5', false), "
    "set_config('tcp_keepalives_interval', '2', false), set_config('tcp_keepalives_count', '3', false), "
    "set_config('tcp_user_timeout', '10000', false)";

}  // namespace

std::string file_set_name(const std::string& path) {
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0) name.resize(name.size() - 4);
  return name;
}

PgStore::PgStore(std::string connection, std::string name, FileDeclaration declaration)
    : connection_(std::move(connection)), name_(std::move(name)), decl_(std::move(declaration)), layout_(decl_) {
  schema_ = pg::quoted(name_);
  std::string key_name = decl_.key_name.empty() ? std::string("KEY") : std::string(RecordLayout::bare_name(decl_.key_name));
  key_column_ = pg::quoted(key_name);
  index_name_ = pg::quoted("cards_by_" + key_name);
  select_list_ = "recno, " + key_column_;
  for (const FieldDeclaration& f : decl_.fields) {
    columns_.push_back(pg::quoted(RecordLayout::bare_name(f.name)));
    select_list_ += ", " + columns_.back();
  }
}

// `database "cards" schema "LAST"`; the schema alone while no database name is known (a connection
// string that was refused). Never the connection string.
std::string PgStore::name() const {
  const std::string& database = db_.database();
  return (database.empty() ? std::string() : "database \"" + database + "\" ") + "schema \"" + name_ + "\"";
}

std::string PgStore::table(const char* name) const { return schema_ + "." + pg::quoted(name); }

std::string PgStore::kept_of_card() const {
  return "coalesce((SELECT k.properties FROM " + table("kept") + " k WHERE k.recno = cards.recno), '')";
}

std::vector<std::string> PgStore::key_note_sql() const {
  const std::string& field = columns_.at(static_cast<std::size_t>(decl_.key_field));
  const std::string function = schema_ + ".note_key_change()";
  return {
      "CREATE OR REPLACE FUNCTION " + function + " RETURNS trigger LANGUAGE plpgsql AS $kestrova$ BEGIN INSERT INTO " +
          table("key_check") + "(recno) VALUES (NEW.recno) ON CONFLICT DO NOTHING; RETURN NULL; END $kestrova$",
      "DROP TRIGGER IF EXISTS " + pg::quoted(kKeyTrigger) + " ON " + table("cards"),
      "CREATE TRIGGER " + pg::quoted(kKeyTrigger) + " AFTER INSERT OR UPDATE OF " + field + ", " + key_column_ +
          " ON " + table("cards") + " FOR EACH ROW EXECUTE FUNCTION " + function,
  };
}

Status PgStore::connect() {
  if (db_.open(connection_)) return {};
  int code = db_.needs_password() ? error::kAccessDenied : error::kDiskError;
  Status s{code, std::string(file_error_message(code)) + ": " + pc::utf8_to_cp437(db_.message())};
  db_.close();
  return s;
}

Status PgStore::open(bool for_rebuild) {
  if (Status s = connect(); !s.ok()) return s;
  Status s = check_file(for_rebuild);
  if (s.ok() && format_ < kFileFormat) s = upgrade();
  if (s.ok()) s = check_rights(kKeptRights);
  if (s.ok()) {
    std::random_device device;
    std::uniform_int_distribution<int64_t> token(1, INT64_MAX);
    token_ = token(device);
    open_ = true;
    s = start_session();
  }
  if (!s.ok()) close();
  return s;
}

void PgStore::close() {
  db_.close();
  open_ = false;
  session_ = false;
  in_transaction_ = false;
}

Status PgStore::check_file(bool for_rebuild) {
  pg::Result r = db_.exec("SELECT tablename::text FROM pg_tables WHERE schemaname = $1", pg::Params().text(name_));
  if (!r.ok()) return failed(r);
  pg::Result schema = db_.exec("SELECT 1 FROM pg_namespace WHERE nspname = $1", pg::Params().text(name_));
  if (!schema.ok()) return failed(schema);
  if (schema.rows() == 0) return {error::kFileNotFound, {}};
  std::set<std::string, std::less<>> tables;
  for (int i = 0; i < r.rows(); ++i) tables.emplace(r.bytes(i, 0));
  for (const char* t : kTables)
    if (tables.count(t) == 0) return {error::kNotADataFile, {}};
  // A station reads and writes cards and holds, and takes the writer row; it must be allowed all of it
  // (has_table_privilege asks for any of the rights named, so each is asked on its own).
  // Before anything else is judged: a newer format may have changed anything.
  pg::Result format = db_.exec("SELECT value FROM " + table("file_meta") + " WHERE name = $1",
                               pg::Params().text(kFormatName));
  if (!format.ok()) return failed(format);
  const int64_t found = format.rows() == 0 ? 1 : format.integer(0, 0);
  format_ = static_cast<int>(std::clamp<int64_t>(found, 1, std::numeric_limits<int>::max()));
  if (format_ > kFileFormat) return {error::kFileMismatch, newer_format_text(format_)};
  pg::Result usage = db_.exec("SELECT has_schema_privilege($1, 'USAGE')", pg::Params().text(name_));
  if (!usage.ok()) return failed(usage);
  if (!usage.boolean(0, 0)) return {error::kAccessDenied, {}};
  static constexpr std::pair<const char*, const char*> rights[] = {
      {"cards", "SELECT"}, {"cards", "INSERT"}, {"cards", "UPDATE"}, {"cards", "DELETE"},
      {"holds", "SELECT"}, {"holds", "INSERT"}, {"holds", "UPDATE"}, {"holds", "DELETE"},
      {"key_check", "SELECT"}, {"key_check", "INSERT"}, {"key_check", "DELETE"},
      {"file_meta", "SELECT"}, {"file_meta", "UPDATE"}, {"record_declaration", "SELECT"},
      {"field_declaration", "SELECT"}, {"picture_declaration", "SELECT"},
  };
  if (Status s = check_rights(rights); !s.ok()) return s;
  FileDeclaration stored;
  bool well_formed = false;
  if (Status s = read_declaration(stored, well_formed); !s.ok()) return s;
  if (!well_formed || !(stored == decl_)) return {error::kFileMismatch, {}};
  // The cards must still be numbered as this service numbers them: uniquely, within range.
  pg::Result unique = db_.exec(
      "SELECT 1 FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
      "WHERE n.nspname = $1 AND c.relname = 'cards' AND i.indisunique AND i.indisvalid AND i.indnkeyatts = 1 "
      "AND i.indpred IS NULL AND i.indexprs IS NULL "
      "AND (SELECT attname FROM pg_attribute WHERE attrelid = c.oid AND attnum = i.indkey[0]) = 'recno'",
      pg::Params().text(name_));
  if (!unique.ok()) return failed(unique);
  if (unique.rows() == 0) return {error::kFileMismatch, {}};
  pg::Result range = db_.exec("SELECT coalesce(min(recno) < 1 OR max(recno) > $1::int8, false) FROM " +
                                  table("cards"),
                              pg::Params().integer(kLastRecordNumber));
  if (!range.ok()) return failed(range);
  if (range.boolean(0, 0)) return number_out_of_range();
  if (for_rebuild) return {};
  int code = 0;
  if (Status s = check_key(code); !s.ok()) return s;
  return {code, {}};
}

Status PgStore::check_rights(std::span<const std::pair<const char*, const char*>> rights) {
  for (const auto& [t, right] : rights) {
    pg::Result allowed = db_.exec("SELECT has_table_privilege($1, $2)", pg::Params().text(table(t)).text(right));
    if (!allowed.ok()) return failed(allowed);
    if (!allowed.boolean(0, 0)) return {error::kAccessDenied, {}};
  }
  return {};
}

// Under the writer row, so no other station writes meanwhile; the format is read again there, since
// another station may have brought the file up since the checks.
Status PgStore::upgrade() {
  std::vector<std::string> statements;
  auto fail = [this](const pg::Result& r) {
    Status s = failed(r);
    db_.exec_best_effort("ROLLBACK");
    return s;
  };
  if (pg::Result begun = db_.exec("BEGIN"); !begun.ok()) return fail(begun);
  pg::Result writer = db_.exec("SELECT 1 FROM " + table("file_meta") + " WHERE name = 'writer' FOR UPDATE");
  if (!writer.ok()) return fail(writer);
  pg::Result format = db_.exec("SELECT value FROM " + table("file_meta") + " WHERE name = $1",
                               pg::Params().text(kFormatName));
  if (!format.ok()) return fail(format);
  const int64_t now = format.rows() == 0 ? 1 : format.integer(0, 0);
  if (now < kFileFormat) {
    for (const FormatStep& step : format_steps())
      if (step.to > now)
        for (std::string_view statement : step.postgres) statements.push_back(postgres_statement(statement, schema_));
    statements.push_back("INSERT INTO " + table("file_meta") + " VALUES ('" + kFormatName + "', " +
                         std::to_string(kFileFormat) + ") ON CONFLICT (name) DO UPDATE SET value = EXCLUDED.value");
  }
  statements.emplace_back("COMMIT");
  for (const std::string& text : statements) {
    pg::Result r = db_.exec(text);
    if (!r.ok()) return fail(r);
  }
  format_ = kFileFormat;
  return {};
}

Status PgStore::read_declaration(FileDeclaration& stored, bool& well_formed) {
  pg::Result record = db_.exec("SELECT record_name, prefix, key_name, key_field, key_attributes FROM " +
                               table("record_declaration"));
  pg::Result fields = db_.exec("SELECT name, type, field_offset, width, picture FROM " + table("field_declaration") +
                               " ORDER BY number");
  pg::Result pictures = db_.exec("SELECT picture FROM " + table("picture_declaration") + " ORDER BY number");
  for (const pg::Result* r : {&record, &fields, &pictures})
    if (!r->ok()) return r->sqlstate().substr(0, 2) == "42" ? Status{error::kFileMismatch, {}} : failed(*r);
  stored = FileDeclaration{};
  well_formed = record.rows() == 1;
  if (well_formed) {
    stored.record_name = pc::utf8_to_cp437(record.bytes(0, 0));
    stored.prefix = pc::utf8_to_cp437(record.bytes(0, 1));
    stored.key_name = pc::utf8_to_cp437(record.bytes(0, 2));
    stored.key_field = static_cast<int>(record.integer(0, 3));
    stored.key_attributes = static_cast<int>(record.integer(0, 4));
  }
  for (int i = 0; i < fields.rows(); ++i) {
    FieldDeclaration f;
    f.name = pc::utf8_to_cp437(fields.bytes(i, 0));
    f.picture = fields.bytes(i, 1) == "picture";
    if (!f.picture && fields.bytes(i, 1) != "string") well_formed = false;
    f.offset = static_cast<int>(fields.integer(i, 2));
    f.width = static_cast<int>(fields.integer(i, 3));
    f.picture_number = static_cast<int>(fields.integer(i, 4));
    stored.fields.push_back(std::move(f));
  }
  for (int i = 0; i < pictures.rows(); ++i) stored.pictures.push_back(pc::utf8_to_cp437(pictures.bytes(i, 0)));
  return {};
}

Status PgStore::check_key(int& code) {
  const std::string key_name(RecordLayout::bare_name(decl_.key_name.empty() ? "KEY" : decl_.key_name));
  // A plain btree on (key value, record number), both ascending, no expression or condition.
  pg::Result index = db_.exec(
      "SELECT 1 FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
      "JOIN pg_class ic ON ic.oid = i.indexrelid JOIN pg_am am ON am.oid = ic.relam "
      "WHERE n.nspname = $1 AND c.relname = 'cards' AND am.amname = 'btree' AND i.indisvalid AND i.indisready "
      "AND i.indpred IS NULL AND i.indexprs IS NULL AND i.indnkeyatts = 2 AND i.indoption[0] = 0 "
      "AND i.indoption[1] = 0 "
      "AND (SELECT attname FROM pg_attribute WHERE attrelid = c.oid AND attnum = i.indkey[0]) = $2::name "
      "AND (SELECT attname FROM pg_attribute WHERE attrelid = c.oid AND attnum = i.indkey[1]) = 'recno'",
      pg::Params().text(name_).text(key_name));
  if (!index.ok()) return failed(index);
  if (index.rows() == 0) {
    code = error::kKeyMismatch;
    return {};
  }
  pg::Result version = db_.exec("SELECT value FROM " + table("file_meta") + " WHERE name = 'key_version'");
  if (!version.ok()) return failed(version);
  if (version.rows() == 0 || version.integer(0, 0) != kKeyVersion) {
    code = error::kRebuildKeys;
    return {};
  }
  pg::Result trigger = db_.exec(
      "SELECT 1 FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON n.oid = c.relnamespace "
      "WHERE n.nspname = $1 AND c.relname = 'cards' AND t.tgname = $2 AND t.tgenabled <> 'D'",
      pg::Params().text(name_).text(kKeyTrigger));
  if (!trigger.ok()) return failed(trigger);
  if (trigger.rows() == 0) {
    code = error::kKeyMismatch;
    return {};
  }
  const std::string& field = columns_.at(static_cast<std::size_t>(decl_.key_field));
  const std::string pair = "SELECT " + field + ", " + key_column_ + " FROM " + table("cards");
  // Cards written by another client since the last rebuild, then a sample from both ends of the file.
  struct Check {
    std::string text;
    int64_t limit;
  };
  const Check checks[] = {
      {"SELECT c." + field + ", c." + key_column_ + " FROM " + table("key_check") + " k JOIN " + table("cards") +
           " c ON c.recno = k.recno LIMIT $1",
       kLastRecordNumber},
      {pair + " ORDER BY " + key_column_ + ", recno LIMIT $1", kSampleCards},
      {pair + " ORDER BY recno DESC LIMIT $1", kSampleCards},
  };
  for (const Check& check : checks) {
    pg::Result r = db_.exec(check.text, pg::Params().integer(check.limit));
    if (!r.ok()) return failed(r);
    for (int i = 0; i < r.rows(); ++i)
      if (r.is_null(i, 1) || key_value(pc::utf8_to_cp437(r.bytes(i, 0))) != r.bytes(i, 1)) code = error::kRebuildKeys;
  }
  return {};
}

Status PgStore::start_session() {
  session_ = false;
  pg::Result settings = db_.exec(kSessionSettings);
  if (!settings.ok()) return failed(settings);
  // A new session after a lost one waits here until the server has ended the old one.
  pg::Result lock = db_.exec("SELECT pg_advisory_lock($1)", pg::Params().integer(token_));
  if (!lock.ok()) return failed(lock);
  // With the declaration equal, a statement that does not prepare means the tables were altered:
  // the file no longer matches the program.
  if (!prepare_statements()) return db_.lost() ? lost_connection() : Status{error::kFileMismatch, {}};
  session_ = true;
  return {};
}

bool PgStore::prepare_statements() {
  const std::string cards = table("cards"), holds = table("holds");
  const std::string from = "SELECT " + select_list_ + " FROM " + cards;
  const std::string order = " ORDER BY " + key_column_ + ", recno LIMIT 2";
  const std::string reverse = " ORDER BY " + key_column_ + " DESC, recno DESC LIMIT 2";
  auto where = [&](const char* op) { return " WHERE (" + key_column_ + ", recno) " + op + " ($1::bytea, $2::int8)"; };
  std::string insert_names = key_column_, insert_values = "$1::bytea", sets = key_column_ + " = $1::bytea";
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string value = "$" + std::to_string(i + 2) + "::text";
    insert_names += ", " + columns_[i];
    insert_values += ", " + value;
    sets += ", " + columns_[i] + " = " + value;
  }
  const std::string last_param = "$" + std::to_string(columns_.size() + 2) + "::int8";
  const std::pair<const char*, std::string> statements[] = {
      {"first", from + order},
      {"last", from + reverse},
      {"forward_from", from + where(">=") + order},
      {"forward_after", from + where(">") + order},
      {"backward_from", from + where("<=") + reverse},
      {"backward_before", from + where("<") + reverse},
      {"by_number", from + " WHERE recno = $1::int8"},
      {"insert", "INSERT INTO " + cards + "(" + insert_names + ") VALUES (" + insert_values + ") RETURNING recno"},
      {"update", "UPDATE " + cards + " SET " + sets + " WHERE recno = " + last_param},
      {"erase", "DELETE FROM " + cards + " WHERE recno = $1::int8"},
      {"by_number_kept", "SELECT " + select_list_ + ", " + kept_of_card() + " FROM " + cards + " WHERE recno = $1::int8"},
      {"write_kept", "INSERT INTO " + table("kept") + "(recno, properties) VALUES ($1::int8, $2::text) "
                     "ON CONFLICT (recno) DO UPDATE SET properties = EXCLUDED.properties"},
      {"remove_kept", "DELETE FROM " + table("kept") + " WHERE recno = $1::int8"},
      // This service's own key values are right: the note the trigger made goes again at once.
      {"key_written", "DELETE FROM " + table("key_check") + " WHERE recno = $1::int8"},
      {"key_taken", "SELECT 1 FROM " + cards + " WHERE " + key_column_ +
                        " = $1::bytea AND recno <> $2::int8 AND recno <> $3::int8 LIMIT 1"},
      // The transaction's id comes with the writer row, so a commit whose answer is lost can be
      // looked up afterwards.
      {"writer", "SELECT txid_current() FROM " + table("file_meta") + " WHERE name = 'writer' FOR UPDATE"},
      {"find_hold", "SELECT token FROM " + holds + " WHERE recno = $1::int8"},
      // A live holder's session keeps the lock of its token, so a shared try fails while it lives.
      {"holder_alive", "SELECT NOT pg_try_advisory_xact_lock_shared($1::int8)"},
      {"drop_other_holds", "DELETE FROM " + holds + " WHERE token = $1::int8 AND recno <> $2::int8"},
      {"take_hold", "INSERT INTO " + holds + "(recno, token, since) VALUES ($1::int8, $2::int8, now()) "
                    "ON CONFLICT (recno) DO UPDATE SET token = EXCLUDED.token, since = EXCLUDED.since"},
      {"drop_holds", "DELETE FROM " + holds + " WHERE token = $1::int8"},
  };
  for (const auto& [name, text] : statements)
    if (!db_.prepare(name, text, 0)) return false;
  return true;
}

Status PgStore::create() {
  if (Status s = connect(); !s.ok()) return s;
  std::string cards = "CREATE TABLE " + table("cards") + "(recno bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, " +
                      key_column_ + " bytea NOT NULL";
  for (const std::string& c : columns_) cards += ", " + c + " text NOT NULL DEFAULT ''";
  cards += ")";
  const std::string statements[] = {
      "BEGIN",
      "CREATE SCHEMA " + schema_,
      "CREATE TABLE " + table("record_declaration") + "(record_name text NOT NULL, prefix text NOT NULL, "
          "key_name text NOT NULL, key_field integer NOT NULL, key_attributes integer NOT NULL)",
      "CREATE TABLE " + table("field_declaration") + "(number integer PRIMARY KEY, name text NOT NULL, "
          "type text NOT NULL, field_offset integer NOT NULL, width integer NOT NULL, picture integer NOT NULL)",
      "CREATE TABLE " + table("picture_declaration") + "(number integer PRIMARY KEY, picture text NOT NULL)",
      "CREATE TABLE " + table("file_meta") + "(name text PRIMARY KEY, value bigint NOT NULL)",
      cards,
      // token: the random token of the holder's open, whose session keeps an advisory lock on it.
      "CREATE TABLE " + table("holds") + "(recno bigint PRIMARY KEY, token bigint NOT NULL, "
          "since timestamptz NOT NULL)",
      "CREATE TABLE " + table("key_check") + "(recno bigint PRIMARY KEY)",
      "CREATE INDEX " + index_name_ + " ON " + table("cards") + "(" + key_column_ + ", recno)",
  };
  std::vector<std::string> all(std::begin(statements), std::end(statements));
  for (std::string& text : key_note_sql()) all.push_back(std::move(text));
  Status s;
  for (const std::string& text : all) {
    pg::Result r = db_.exec(text);
    if (!r.ok()) {
      s = r.sqlstate() == "42P06" ? Status{error::kFileExists, {}} : failed(r);
      break;
    }
  }
  auto insert = [&](const std::string& text, const pg::Params& params) {
    if (!s.ok()) return;
    pg::Result r = db_.exec(text, params);
    if (!r.ok()) s = failed(r);
  };
  insert("INSERT INTO " + table("record_declaration") + " VALUES ($1, $2, $3, $4::integer, $5::integer)",
         pg::Params()
             .text(pc::cp437_to_utf8(decl_.record_name))
             .text(pc::cp437_to_utf8(decl_.prefix))
             .text(pc::cp437_to_utf8(decl_.key_name))
             .integer(decl_.key_field)
             .integer(decl_.key_attributes));
  int number = 1;
  for (const FieldDeclaration& f : decl_.fields)
    insert("INSERT INTO " + table("field_declaration") + " VALUES ($1::integer, $2, $3, $4::integer, $5::integer, "
           "$6::integer)",
           pg::Params()
               .integer(number++)
               .text(pc::cp437_to_utf8(f.name))
               .text(f.picture ? "picture" : "string")
               .integer(f.offset)
               .integer(f.width)
               .integer(f.picture_number));
  number = 1;
  for (const std::string& p : decl_.pictures)
    insert("INSERT INTO " + table("picture_declaration") + " VALUES ($1::integer, $2)",
           pg::Params().integer(number++).text(pc::cp437_to_utf8(p)));
  insert("INSERT INTO " + table("file_meta") + " VALUES ('key_version', $1::bigint), ('writer', 0)",
         pg::Params().integer(kKeyVersion));
  // A new file is made at the first format and brought up by the same steps as an old one.
  for (const FormatStep& step : format_steps())
    for (std::string_view statement : step.postgres) insert(postgres_statement(statement, schema_), pg::Params());
  insert("INSERT INTO " + table("file_meta") + " VALUES ($1, $2::bigint)",
         pg::Params().text(kFormatName).integer(kFileFormat));
  if (s.ok()) {
    pg::Result r = db_.exec("COMMIT");
    if (!r.ok()) s = failed(r);
  }
  db_.close();
  return s;
}

Status PgStore::rebuild_key() {
  pg::Result indexes = db_.exec(
      "SELECT ic.relname::text FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid "
      "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_class ic ON ic.oid = i.indexrelid "
      "WHERE n.nspname = $1 AND c.relname = 'cards' AND NOT i.indisprimary",
      pg::Params().text(name_));
  if (!indexes.ok()) return failed(indexes);
  for (int i = 0; i < indexes.rows(); ++i) {
    pg::Result r = db_.exec("DROP INDEX " + schema_ + "." + pg::quoted(indexes.bytes(i, 0)));
    if (!r.ok()) return failed(r);
  }
  const std::string& field = columns_.at(static_cast<std::size_t>(decl_.key_field));
  const std::string read = "SELECT recno, " + field + ", " + key_column_ + " FROM " + table("cards") +
                           " WHERE recno > $1::int8 ORDER BY recno LIMIT $2::int8";
  const std::string write = "UPDATE " + table("cards") + " SET " + key_column_ + " = $1::bytea WHERE recno = $2::int8";
  int64_t after = 0;
  for (;;) {
    pg::Result batch = db_.exec(read, pg::Params().integer(after).integer(kRebuildBatch));
    if (!batch.ok()) return failed(batch);
    for (int i = 0; i < batch.rows(); ++i) {
      after = batch.integer(i, 0);
      std::string key = key_value(pc::utf8_to_cp437(batch.bytes(i, 1)));
      if (batch.is_null(i, 2) || batch.bytes(i, 2) != key) {
        pg::Result r = db_.exec(write, pg::Params().bytes(key).integer(after));
        if (!r.ok()) return failed(r);
      }
    }
    if (batch.rows() < kRebuildBatch) break;
  }
  std::vector<std::string> finish = {
      "CREATE INDEX " + index_name_ + " ON " + table("cards") + "(" + key_column_ + ", recno)",
      "INSERT INTO " + table("file_meta") + " VALUES ('key_version', " + std::to_string(kKeyVersion) +
          ") ON CONFLICT (name) DO UPDATE SET value = EXCLUDED.value",
  };
  for (std::string& text : key_note_sql()) finish.push_back(std::move(text));
  finish.push_back("DELETE FROM " + table("key_check"));
  for (const std::string& text : finish) {
    pg::Result r = db_.exec(text);
    if (!r.ok()) return failed(r);
  }
  return {};
}

}  // namespace store
