// The import: contacts from vCard and CSV files become cards of the address file, with what a
// card cannot hold kept beside it. A first pass reads and checks the whole input, reports every
// value the card shows otherwise than the file had it (one line per card and field, then what each
// file kept beside its cards) and keeps the finished cards in a temporary file, so bad input
// anywhere writes nothing and memory stays flat. A second pass adds the kept cards in batches of
// one transaction each, so another station waits only for a batch. Ctrl-C or termination stops it
// at any moment: while it reads, before anything is written; while it writes, leaving whole cards
// only.
// It never writes half a card, and never writes at all when the input is bad.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "core/address_record.h"
#include "runtime/keyed_file.h"

namespace exchange {

struct ImportSettings {
  std::vector<std::string> files;  // "-" is standard input
  bool dry_run = false;
  bool progress = false;  // a progress line on `messages` for long imports
  std::string charset;    // --charset: the character set of every input file, when not UTF-8
};

// The report and summary go to `report`, failures and progress to `messages`. Returns the exit
// status: 0 when every card was added (or, in a dry run, would be), 1 otherwise; 130 when interrupted.
[[nodiscard]] int import_cards(runtime::KeyedFile& file, AddressRecord& buffer, const ImportSettings& settings, std::FILE* report,
                 std::FILE* messages);

}  // namespace exchange
