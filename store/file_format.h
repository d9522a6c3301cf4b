// The format of a data file: which tables a file has beyond the record's own, as a number kept in
// the file's `file_meta` under "format" (a file without that row is of format 1, as every file was
// before formats were counted). Both engines write kFileFormat into a new file; a file of an older
// format is brought up to it in place, in one write transaction, by the steps below, when it is
// opened; a file of a newer format is refused and left exactly as it was, since this program cannot
// know what the newer tables mean.
//
// A new format is one more step: raise kFileFormat and add a row to kFormatSteps with the SQL that
// makes an older file into the new one on each engine (the new tables are also made by those steps
// in a new file, which is made at format 1 and stepped up). Never change a step once released:
// files of every format in between must still come up the same way.
// Plain values: nothing here opens or reads a file.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace store {

// The format this program writes, and the newest it can open.
inline constexpr int kFileFormat = 2;

// The name of the format's row in `file_meta`.
inline constexpr const char* kFormatName = "format";

// What a newer file is refused with ("made by a newer Kestrova"), naming both formats.
std::string newer_format_text(int found);

// One step: the SQL that brings a file of format `to` - 1 to format `to`. In the PostgreSQL text,
// `{schema}` stands for the file's quoted schema name.
struct FormatStep {
  int to;
  std::span<const std::string_view> sqlite;
  std::span<const std::string_view> postgres;
};

// The steps in order of their format, the last one reaching kFileFormat.
std::span<const FormatStep> format_steps();

// The PostgreSQL text of a step's statement, with `{schema}` replaced by the quoted schema name.
std::string postgres_statement(std::string_view statement, std::string_view quoted_schema);

}  // namespace store
