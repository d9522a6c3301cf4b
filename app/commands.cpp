// The commands, wired to the standard streams.
#include "app/commands.h"

#include <unistd.h>

#include <cstdio>

#include "app/locale_text.h"
#include "exchange/export.h"
#include "exchange/find.h"
#include "exchange/import.h"
#include "sync/card_sync.h"

namespace exchange {

int run_command(const CommandLine& command, runtime::KeyedFile& file, AddressRecord& buffer) {
  // Messages, and the reports of the import and the find, in the locale's charset; an export is a
  // vCard or CSV file, UTF-8 wherever it goes.
  LocaleStream messages(stderr, true);
  switch (command.command) {
    case CommandLine::Command::kExport: {
      ExportSettings s;
      s.format = command.format;
      s.output = command.output;
      if (!command.version.empty()) s.version = command.version;
      if (!command.columns.empty()) s.columns = command.columns;
      return export_cards(file, buffer, s, stdout, messages.get());
    }
    case CommandLine::Command::kImport: {
      ImportSettings s;
      s.files = command.files;
      s.dry_run = command.dry_run;
      s.charset = command.charset;
      s.progress = ::isatty(STDERR_FILENO) == 1;
      LocaleStream out(stdout, false);
      int status = import_cards(file, buffer, s, out.get(), messages.get());
      return std::fflush(out.get()) == 0 && std::fflush(stdout) == 0 ? status : 1;
    }
    case CommandLine::Command::kFind: {
      FindSettings s;
      s.text = command.text;
      s.mutt = command.format == "mutt";
      s.aligned = ::isatty(STDOUT_FILENO) == 1;
      LocaleStream out(stdout, false);
      int status = find_cards(file, buffer, s, out.get(), messages.get());
      return std::fflush(out.get()) == 0 && std::fflush(stdout) == 0 ? status : 1;
    }
    case CommandLine::Command::kSync: {
      cardsync::SyncSettings s;
      s.url = command.url;
      s.address_book = command.address_book;
      s.password_command = command.password_command;
      s.insecure_http = command.insecure_http;
      s.progress = ::isatty(STDERR_FILENO) == 1;
      LocaleStream out(stdout, false);
      int status = cardsync::sync_cards(file, buffer, s, out.get(), messages.get());
      return std::fflush(out.get()) == 0 && std::fflush(stdout) == 0 ? status : 1;
    }
    default: return 2;
  }
}

}  // namespace exchange
