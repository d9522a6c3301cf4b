// The address file LAST.dat in the current directory, over the record buffer LAS.
#pragma once
#include "runtime/keyed_file.h"

inline constexpr const char* kAddressFileName = "LAST.dat";

// The address file of the running program (made on first use over the current runtime).
runtime::KeyedFile& address_file();
// Closes and forgets it; the next address_file() makes a new one, under the program's own declaration.
void close_address_file();
// The next address_file() (after close_address_file()) is made under this declaration of the same
// 169-byte record instead, until the next close_address_file(). For files that other tools build
// with other key attributes, such as a key that refuses duplicates.
void use_address_declaration(const runtime::FileDeclaration& declaration);
