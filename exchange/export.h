// The export: every card of the address file, in key order, with what is kept beside it, as
// vCard 4.0 or 3.0 or as CSV (Kestrova's own columns, Google's or Outlook's), to standard output
// or to a file. A file is written under a temporary name beside it and renamed into place
// when complete, so a failed export never leaves half a file nor spoils an earlier one.
// It never writes to the address file, nor over it or a file of it by any name.
#pragma once
#include <cstdio>
#include <string>

#include "core/address_record.h"
#include "runtime/keyed_file.h"

namespace exchange {

struct ExportSettings {
  std::string format;  // "vcard" or "csv"
  std::string output;  // empty or "-": standard output
  std::string version = "4.0";     // vcard: "4.0" or "3.0"
  std::string columns = "kestrova";  // csv: "kestrova", "google" or "outlook"
};

// Returns the exit status: 0 on success, 1 on failure (reported on `messages`).
[[nodiscard]] int export_cards(runtime::KeyedFile& file, AddressRecord& buffer, const ExportSettings& settings, std::FILE* out,
                 std::FILE* messages);

}  // namespace exchange
