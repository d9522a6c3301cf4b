// The address file, over the record buffer LAS: LAST.dat in the current directory, or the file the
// user named (kestrova -f PATH, KESTROVA_FILE).
#pragma once
#include <string>

#include "runtime/keyed_file.h"

inline constexpr const char* kAddressFileName = "LAST.dat";

// The path of the address file: kAddressFileName until the program names another one, which it does
// once at start-up, before the file is first used.
const std::string& address_file_path();
void set_address_file_path(std::string path);

// The address file of the running program (made on first use over the current runtime).
runtime::KeyedFile& address_file();
// Closes and forgets it; the next address_file() makes a new one, under the program's own declaration.
void close_address_file();
// The next address_file() (after close_address_file()) is made under this declaration of the same
// 169-byte record instead, until the next close_address_file(). For files that other tools build
// with other key attributes, such as a key that refuses duplicates.
void use_address_declaration(const runtime::FileDeclaration& declaration);
