// Running a command of the command line on the address file: the export, the import or the find,
// with standard output for results and standard error for messages.
// It never writes a result to standard error nor a message to standard output.
#pragma once
#include "app/command_line.h"
#include "core/address_record.h"
#include "runtime/keyed_file.h"

namespace exchange {

// `file` is the address file over `buffer`, not yet open. Returns the exit status.
[[nodiscard]] int run_command(const CommandLine& command, runtime::KeyedFile& file, AddressRecord& buffer);

}  // namespace exchange
