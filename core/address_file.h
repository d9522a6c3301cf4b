// The address file LAST.dat in the current directory, over the record buffer LAS.
#pragma once
#include "runtime/keyed_file.h"

inline constexpr const char* ADDRESS_FILE_NAME = "LAST.dat";

// The address file of the running program (made on first use over the current runtime).
runtime::KeyedFile& LAST_FILE();
// Closes and forgets it; the next LAST_FILE() makes a new one.
void close_address_file();
