// The commands, wired to the standard streams.
#include "app/commands.h"

#include <unistd.h>

#include <cstdio>

#include "exchange/export.h"
#include "exchange/find.h"
#include "exchange/import.h"

namespace exchange {

// Copies the parsed options into the settings of the export, import or find, runs it over the
// given file and buffer, and hands its status back as the exit status.
int run_command(const CommandLine& command, runtime::KeyedFile& file, AddressRecord& buffer) {
  switch (command.command) {
    case CommandLine::Command::kExport: {
      ExportSettings s;
      s.format = command.format;
      s.output = command.output;
      // Empty means not given: the default in ExportSettings then stays.
      if (!command.version.empty()) s.version = command.version;
      if (!command.columns.empty()) s.columns = command.columns;
      return export_cards(file, buffer, s, stdout, stderr);
    }
    case CommandLine::Command::kImport: {
      ImportSettings s;
      s.files = command.files;
      s.dry_run = command.dry_run;
      s.charset = command.charset;
      s.progress = ::isatty(STDERR_FILENO) == 1;
      int status = import_cards(file, buffer, s, stdout, stderr);
      // Buffered output may fail only when flushed, for instance on a full disk; a run that looked
      // successful then still ends with 1.
      return std::fflush(stdout) == 0 ? status : 1;
    }
    case CommandLine::Command::kFind: {
      FindSettings s;
      s.text = command.text;
      s.mutt = command.format == "mutt";
      s.aligned = ::isatty(STDOUT_FILENO) == 1;
      int status = find_cards(file, buffer, s, stdout, stderr);
      return std::fflush(stdout) == 0 ? status : 1;
    }
    default: return 2;
  }
}

}  // namespace exchange
