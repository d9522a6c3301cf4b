// The commands, wired to the standard streams.
#include "app/commands.h"

#include <unistd.h>

#include <cstdio>

#include "exchange/export.h"
#include "exchange/find.h"
#include "exchange/import.h"
#include "sync/card_sync.h"

namespace exchange {

int run_command(const CommandLine& command, runtime::KeyedFile& file, AddressRecord& buffer) {
  switch (command.command) {
    case CommandLine::Command::kExport: {
      ExportSettings s;
      s.format = command.format;
      s.output = command.output;
      return export_cards(file, buffer, s, stdout, stderr);
    }
    case CommandLine::Command::kImport: {
      ImportSettings s;
      s.files = command.files;
      s.dry_run = command.dry_run;
      s.progress = ::isatty(STDERR_FILENO) == 1;
      int status = import_cards(file, buffer, s, stdout, stderr);
      return std::fflush(stdout) == 0 ? status : 1;
    }
    case CommandLine::Command::kFind: {
      int status = find_cards(file, buffer, command.text, stdout, stderr);
      return std::fflush(stdout) == 0 ? status : 1;
    }
    case CommandLine::Command::kSync: {
      cardsync::SyncSettings s;
      s.url = command.url;
      s.address_book = command.address_book;
      s.password_command = command.password_command;
      s.insecure_http = command.insecure_http;
      s.progress = ::isatty(STDERR_FILENO) == 1;
      int status = cardsync::sync_cards(file, buffer, s, stdout, stderr);
      return std::fflush(stdout) == 0 ? status : 1;
    }
    default: return 2;
  }
}

}  // namespace exchange
