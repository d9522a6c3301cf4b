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

constexpr std::array<FormatStep, 1> kFormatSteps = {{
    {2, kKeptSqlite, kKeptPostgres},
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
