// Which engine stores the keyed files of this process, chosen once at start-up: SQLite files in the
// file system, or a PostgreSQL database.
#pragma once
#include <memory>
#include <string>

#include "store/card_store.h"
#include "store/file_declaration.h"

namespace store {

// Where the keyed files of this process live: "" (the default) for SQLite files in the file system,
// else a libpq connection string or URI of a PostgreSQL database, in which the file name a program
// gives ("LAST.dat") selects one set of tables ("LAST"). Set once at start-up, before any KeyedFile
// is made; libpq's own PG* variables and password file apply to the connection.
void set_database(std::string connection);
const std::string& database();

// The engine for a file the program names by `path`: a PostgreSQL database when one was chosen
// (set_database), else the SQLite file at `path`.
std::unique_ptr<CardStore> make_card_store(const std::string& path, const FileDeclaration& declaration);

}  // namespace store
