// The steps from one data file format to the next, on both engines.
#include "store/file_format.h"

#include <array>

namespace store {

namespace {

// Format 2: the kept properties, a text per card beside the card (runtime/keyed_file.h).
constexpr std::array<std::string_view, 1> kKeptSqlite = {
    "CREATE TABLE kept(recno INTEGER PRIMARY KEY, properties TEXT NOT NULL)"};
constexpr std::array<std::string_view, 1> kKeptPostgres = {
    "CREATE TABLE {schema}.kept(recno bigint PRIMARY KEY, properties text NOT NULL)"};

// Format 3: the sync's links of cards to a CardDAV server's cards, and its settings (store/card_store.h).
constexpr std::array<std::string_view, 2> kSyncSqlite = {
    "CREATE TABLE sync_cards(recno INTEGER PRIMARY KEY, href TEXT NOT NULL UNIQUE, uid TEXT NOT NULL, "
    "etag TEXT NOT NULL, base TEXT NOT NULL)",
    "CREATE TABLE sync_settings(name TEXT PRIMARY KEY, value TEXT NOT NULL)"};
constexpr std::array<std::string_view, 2> kSyncPostgres = {
    "CREATE TABLE {schema}.sync_cards(recno bigint PRIMARY KEY, href text NOT NULL UNIQUE, uid text NOT NULL, "
    "etag text NOT NULL, base text NOT NULL)",
    "CREATE TABLE {schema}.sync_settings(name text PRIMARY KEY, value text NOT NULL)"};

constexpr std::array<FormatStep, 2> kFormatSteps = {{
    {2, kKeptSqlite, kKeptPostgres},
    {3, kSyncSqlite, kSyncPostgres},
}};

static_assert(kFormatSteps.back().to == kFileFormat, "the last step reaches the format this program writes");

}  // namespace

std::span<const FormatStep> format_steps() { return kFormatSteps; }

std::string newer_format_text(int found) {
  return "DATA FILE MADE BY A NEWER KESTROVA (FILE FORMAT " + std::to_string(found) + ", THIS PROGRAM KNOWS " +
         std::to_string(kFileFormat) + ")";
}

std::string postgres_statement(std::string_view statement, std::string_view quoted_schema) {
  std::string out;
  constexpr std::string_view kSchema = "{schema}";
  std::size_t at = 0;
  for (;;) {
    std::size_t found = statement.find(kSchema, at);
    out.append(statement.substr(at, found - at));
    if (found == std::string_view::npos) return out;
    out.append(quoted_schema);
    at = found + kSchema.size();
  }
}

}  // namespace store
