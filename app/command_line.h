// The command line of kestrova: no command is the full screen; the commands export, import and find
// work on the address file without it. Options before the command apply to every command; each is
// one row of the option table, so a new one is one row and one field here.
// Parsing only: it never opens a file nor runs a command.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace exchange {

inline constexpr const char* kProgramVersion = "0.1.0";

struct CommandLine {
  enum class Command { kScreen, kScreenshot, kHelp, kVersion, kExport, kImport, kFind, kUsageError };
  Command command = Command::kScreen;
  std::string error;  // what is wrong, for kUsageError
  // --database: the PostgreSQL database that holds the card file (a libpq connection string or
  // URI), for the screen and every command; unset, KESTROVA_DATABASE or else LAST.dat applies.
  std::optional<std::string> database;
  // -f, --file: the address file of the screen and every command, instead of KESTROVA_FILE or
  // ./LAST.dat (on a database server, its name without ".dat" names the card file there).
  std::optional<std::string> file;

  std::string format;              // export: "vcard" or "csv"; find: "mutt" (--format), or empty
  std::string output;              // export: FILE, empty for standard output; screenshot: FILE.png
  std::string version;             // export vcard --version: "4.0" or "3.0"; empty for 4.0
  std::string columns;             // export csv --as: "google" or "outlook"; empty for Kestrova's own
  bool dry_run = false;            // import
  std::string charset;             // import --charset: the input files' character set
  std::vector<std::string> files;  // import: FILE..., "-" for standard input
  std::string text;                // find
};

CommandLine parse_command_line(int argc, const char* const* argv);

// The text of --help.
std::string help_text();

}  // namespace exchange
