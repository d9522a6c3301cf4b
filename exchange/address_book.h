// The address file as the commands use it: opened for shared use (other stations may have it open),
// made when an import finds none, refused to an import when it may only be read, and every failure
// turned into one message naming the file as the keyed-file service names it.
// It never creates a file unless asked to, and never touches one it cannot open as an address file.
#pragma once
#include <string>

#include "runtime/keyed_file.h"

namespace exchange {

// Opens `file`; with `create_missing` (for writing), a missing file is made first and one this station
// may only read is refused (92). False, with the message, when it cannot be used.
bool open_address_book(runtime::KeyedFile& file, bool create_missing, std::string& message);

// The message for the runtime's last error on `file`, headed by the file's name (a path, or a
// database and schema), safe to print on a terminal (as every message here is).
std::string file_error(const runtime::KeyedFile& file);

}  // namespace exchange
